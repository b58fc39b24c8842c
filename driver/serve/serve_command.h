// `tolvik-host serve [DIR]`: the datasheet in the browser, until Ctrl-C,
// SIGTERM or SIGHUP. Without DIR it serves a fresh working folder holding a copy of
// the shipped sample streams, which is kept when the server ends.
#pragma once

#include "cli/command_line.h"
#include "edit/host_context.h"

namespace tolvik_host {

// The file beside the streams that tells scripts the address and the secret;
// only its owner may read it, and the server removes it when it ends.
constexpr char kServeInfoFile[] = ".tolvik-serve.json";

int ServeCommand(const HostSettings& settings, HostIo& io, const ServeArgs& args);

}  // namespace tolvik_host
