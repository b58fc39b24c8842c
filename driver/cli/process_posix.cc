/*
 * Finds the server through the running program's own path, so neither PATH nor the working
 * directory matters, and hands argv on unchanged.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/process.h"

namespace tolvik_host {

void PrepareProcess(int& argc, char**& argv) { signal(SIGXFSZ, SIG_IGN); }

int RunServer(HostIo& io, char** argv) {
  char self[4096];
  // readlink writes no terminating NUL, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Fail(io, Status::Internal("cannot find the datasheet server: " + std::string(std::strerror(errno))));
  std::string server(self, static_cast<size_t>(n));
  // Keeps the slash: /opt/bin/tolvik-host gives /opt/bin/tolvik-host-serve.
  server = server.substr(0, server.rfind('/') + 1) + "tolvik-host-serve";
  ::execv(server.c_str(), argv);
  return Fail(io, Status::NotFound("cannot start the datasheet server " + server + ": " + std::strerror(errno)));
}

}  // namespace tolvik_host
