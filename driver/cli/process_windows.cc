#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/process.h"
#include "hostsdk/console.h"
#include "hostsdk/windows_files.h"

namespace tolvik_host {
namespace {

UINT gConsoleOutputCodePage = 0;

void RestoreConsoleOutputCodePage() { SetConsoleOutputCP(gConsoleOutputCodePage); }

}  // namespace

void PrepareProcess(int& argc, char**& argv) {
  // The arguments as the system holds them (UTF-16), in UTF-8, for the
  // process's lifetime.
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) texts.push_back(hostsdk::windows::WideToUtf8(wide[i]));
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    LocalFree(wide);
    argc = count;
    argv = pointers.data();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console shows the UTF-8 output as such; its own code page is given
  // back when the process ends.
  if (hostsdk::IsConsole(1) || hostsdk::IsConsole(2)) {
    gConsoleOutputCodePage = GetConsoleOutputCP();
    if (gConsoleOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleOutputCodePage);
  }
}

int RunServer(HostIo& io, char** argv) {
  return Fail(io, Status::InvalidInput("the datasheet server (serve) is not part of the Windows build"));
}

}  // namespace tolvik_host
