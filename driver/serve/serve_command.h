// `tolvik-host serve [DIR]`: the datasheet in the browser, until Ctrl-C or
// SIGTERM. Without DIR it serves a fresh working folder holding a copy of
// the shipped sample streams, which is kept when the server ends.
#pragma once

#include <optional>
#include <string>

#include "commands.h"

namespace tolvik_host {

struct ServeArgs {
  std::optional<std::string> dir;
  int port = 8517;
  std::string bind = "127.0.0.1";
  double boxTimeoutSeconds = 120;
  double lockWaitSeconds = 5;
  int workers = 16;
};

// The file beside the streams that tells scripts the address and the secret;
// only its owner may read it, and the server removes it when it ends.
constexpr char kServeInfoFile[] = ".tolvik-serve.json";

int ServeCommand(const HostOptions& options, HostContext& io, const ServeArgs& args);

}  // namespace tolvik_host
