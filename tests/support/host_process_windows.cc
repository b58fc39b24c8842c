// RunHost on Windows (host_process.h): tolvik-host.exe started with
// CreateProcessW, its standard streams pipes, its environment the parent's
// with the options' entries. The rest of host_process.h (terminals, users,
// limits, signals, starting without waiting) has no counterpart here, and the
// tests that use it are POSIX ones.
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"

namespace tolvik_test {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The parent's environment with env's entries in front, as CreateProcessW's
// block: each entry ends with a zero, the block with another.
std::wstring Environment(const std::vector<std::string>& env) {
  std::wstring block;
  std::vector<std::wstring> names;
  for (const std::string& entry : env) {
    const std::wstring wide = Wide(entry);
    names.push_back(wide.substr(0, wide.find(L'=') + 1));
    block += wide;
    block += L'\0';
  }
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* e = own; *e; e += wcslen(e) + 1) {
    const std::wstring entry = e;
    bool replaced = false;
    for (const std::wstring& name : names) replaced = replaced || _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
    if (!replaced) {
      block += entry;
      block += L'\0';
    }
  }
  FreeEnvironmentStringsW(own);
  return block + L'\0';
}

void ReadAll(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
  CloseHandle(pipe);
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& args, const HostRunOptions& options) {
  HostRun run;
  const std::wstring program = Wide(TOLVIK_HOST_PATH);
  std::wstring line = Quoted(program);
  for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
  std::wstring environment = Environment(options.env);

  // A child inherits every inheritable handle: the pipes are made and the
  // child started one at a time, so that children started at the same time
  // from other threads do not hold each other's pipes open.
  static std::mutex starting;
  std::unique_lock<std::mutex> one(starting);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0))
    return run;
  // The parent's ends stay in the parent.
  for (HANDLE own : {inWrite, outRead, errRead}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  // Wine now and then fails a start with an internal error when many
  // processes start at once: tried again a few times.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &startup,
                             &process);
    startError = started ? 0 : GetLastError();
    if (startError != ERROR_INTERNAL_ERROR) break;
    Sleep(50);
  }
  for (HANDLE child : {inRead, outWrite, errWrite}) CloseHandle(child);
  one.unlock();
  if (!started) {
    for (HANDLE own : {inWrite, outRead, errRead}) CloseHandle(own);
    run.status = 127;
    run.err = "cannot start " + std::string(TOLVIK_HOST_PATH) + ": error " + std::to_string(startError);
    return run;
  }
  CloseHandle(process.hThread);

  std::thread out(ReadAll, outRead, &run.out);
  std::thread err(ReadAll, errRead, &run.err);
  DWORD written = 0;
  if (!options.input.empty()) WriteFile(inWrite, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
  CloseHandle(inWrite);
  const DWORD wait = options.timeoutSeconds > 0 ? static_cast<DWORD>(options.timeoutSeconds) * 1000 : INFINITE;
  bool killed = false;
  if (WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 128 + 9);  // as a SIGKILL is told on POSIX
    killed = true;
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  out.join();
  err.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  run.status = killed ? 128 + 9 : static_cast<int>(code);
  return run;
}

}  // namespace tolvik_test
