/*
 * Checks the arguments, prepares the folder, the hook module and the secret, then runs the
 * datasheet server on the calling thread until it stops. Every refusal returns before the address
 * file is written, so a failed start publishes no address. The signals are blocked before the
 * server is built, and the server is bound before its address is read. While Run holds the calling
 * thread, a waiter thread turns a signal into Stop; it is joined before the address file is
 * removed.
 */
#include "serve/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "edit/hook_module.h"
#include "edit/os_files.h"
#include "hostsdk/atomic_file.h"
#include "serve/datasheet_server.h"
#include "serve/secret.h"
#include "serve/served_folder.h"
#include "view/outcome_json.h"
#include "view/text_view.h"

namespace tolvik_host {
namespace {

namespace fs = std::filesystem;

// A fresh folder with a copy of every shipped sample stream.
Status MakeWorkingFolder(std::string& dir) {
  Status s = os::MakeTemporaryDirectory("tolvik-datasheet-", dir);
  if (!s.ok()) return s.Prefixed("cannot make a working folder: ");
  std::error_code ec;
  // When the sample folder cannot be opened, ec is set and the iterator equals the end, so the
  // loop is skipped and the check after it reports the error.
  for (const fs::directory_entry& e : fs::directory_iterator(SampleStreamsDir(), ec)) {
    if (e.path().extension() != ".json") continue;
    fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), ec);
    if (ec) return Status::Io("cannot copy " + e.path().string() + ": " + ec.message());
  }
  if (ec) return Status::Io(std::string(SampleStreamsDir()) + ": " + ec.message());
  return Status::Ok();
}

// Readable by its owner only, from its temporary file on.
Status WriteServeInfo(const std::string& path, const nlohmann::json& info) {
  hostsdk::AtomicFileOptions options;
  options.mode = 0600;
  return hostsdk::WriteFileAtomically(path, info.dump(2) + "\n", options).Prefixed(path + ": ");
}

}  // namespace

int ServeCommand(const HostSettings& settings, HostIo& io, const ServeArgs& args) {
  const auto refuse = [&io](const std::string& why) { return Fail(io, Status::InvalidInput(why)); };
  if (args.port < 0 || args.port > 65535) return refuse("--port must be 0 to 65535");
  // A negated range, so that a NaN, for which both comparisons are false, is refused too; the lock
  // wait is checked the same way.
  if (!(args.boxTimeoutSeconds > 0 && args.boxTimeoutSeconds <= 86400))
    return refuse("--box-timeout must be more than 0 and at most 86400 seconds");
  if (!(args.lockWaitSeconds >= 0 && args.lockWaitSeconds <= 3600))
    return refuse("--lock-wait must be 0 to 3600 seconds");
  if (args.workers < 2 || args.workers > 256) return refuse("--workers must be 2 to 256");

  std::string dir;
  bool fresh = false;
  if (args.dir) {
    dir = *args.dir;
  } else {
    Status made = MakeWorkingFolder(dir);
    if (!made.ok()) return Fail(io, made);
    fresh = true;
  }
  // Open resolves the links in dir, so the address file and the messages below use folder.dir(),
  // not the argument.
  ServedFolder folder;
  Status s = ServedFolder::Open(dir, folder);
  if (!s.ok()) return Fail(io, s);

  HookModule module;
  s = OpenModule(settings, module);
  if (!s.ok()) return Fail(io, s);
  ApplyCacheDir(settings);

  ServeConfig config;
  config.bind = args.bind;
  config.port = args.port;
  config.secret = RandomToken(32);
  if (config.secret.empty()) return Fail(io, Status::Internal("the kernel gives no random bytes for the secret"));
  config.workers = args.workers;
  // Multiplied before the cast, so a fraction of a second is kept down to the millisecond: 1.5
  // becomes 1500.
  config.jobs.boxTimeout = std::chrono::milliseconds(static_cast<long long>(args.boxTimeoutSeconds * 1000));
  config.lockWait = std::chrono::milliseconds(static_cast<long long>(args.lockWaitSeconds * 1000));

  // The signals that end the server (Ctrl-C, SIGTERM, and SIGHUP when its
  // terminal goes) are taken by one thread, blocked before any other thread
  // exists, so that none of the others is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signo);
  // Threads started later inherit this mask, and sigwait needs the signals blocked; one that
  // arrives before the waiter runs stays pending until then.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  DatasheetServer server(folder, module, settings, config);
  s = server.Bind();
  if (!s.ok()) return Fail(io, s);

  const std::string infoPath = folder.dir() + "/" + kServeInfoFile;
  nlohmann::json serveInfo = {{"url", server.PageUrl()},
                               {"origin", server.Origin()},
                               {"port", server.port()},
                               {"key", config.secret},
                               {"pid", getpid()}};
  PutPath(serveInfo, "folder", folder.dir());
  // A failure here does not end the run: it becomes a warning below, and the removal at the end is
  // skipped.
  Status info = WriteServeInfo(infoPath, serveInfo);

  const std::string shownDir = InlineText(folder.dir());
  if (fresh) io.out << "working folder " << shownDir << " (a copy of the sample streams; kept when the server ends)\n";
  else io.out << "serving the streams in " << shownDir << "\n";
  if (args.bind != "127.0.0.1" && args.bind != "::1" && args.bind != "localhost")
    io.err << "tolvik-host: warning: --bind " << InlineText(args.bind)
           << ": the datasheet can be reached from other machines; anyone who learns its address with the key can "
              "edit these streams\n";
  if (info.ok())
    io.out << "the address and the key are also in " << InlineText(infoPath) << " (readable by you only)\n";
  else
    io.err << "tolvik-host: warning: cannot write the address file: " << InlineText(info.message()) << "\n";
  io.out << "open " << server.PageUrl() << "\n";
  io.out << "Ctrl-C stops the server\n" << std::flush;

  // The lambda refers to server and stopSignals in this frame, so the thread must be joined before
  // ServeCommand returns.
  std::thread waiter([&server, &stopSignals] {
    int signo = 0;
    sigwait(&stopSignals, &signo);
    server.Stop();
  });
  server.Run();
  // SIGTERM is blocked in the waiter as well, so sigwait consumes it and the process does not end.
  // The waiter then calls Stop although Run has already returned.
  pthread_kill(waiter.native_handle(), SIGTERM);  // ends the wait when the server stopped by itself
  waiter.join();

  // Removed only while it is still this run's: a later server on the same
  // folder may have written its own.
  if (info.ok()) {
    std::ifstream in(infoPath);
    // Exceptions are off: a missing or malformed file gives a discarded value, which is no object,
    // so nothing is removed.
    nlohmann::json written = nlohmann::json::parse(in, nullptr, false);
    if (written.is_object() && written.value("key", "") == config.secret) unlink(infoPath.c_str());
  }
  for (const std::string& abandoned : server.Abandoned()) io.out << InlineText(abandoned) << "\n";
  io.out << "stopped; the streams are in " << shownDir << "\n" << std::flush;
  return 0;
}

}  // namespace tolvik_host
