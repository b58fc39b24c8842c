// The guided walkthrough of tolvik-host: a copy of the shipped sample stream
// in a temporary directory, edited step by step as a person would, each step
// showing the hook that ran, its message boxes and what changed. It needs no
// input: the one question is answered Yes by the demo's script. The shipped
// files are only read; the temporary directory is removed at the end, with
// every file the edits left in it, unless kept.
#pragma once

#include "cli/command_line.h"

namespace tolvik_host {

// keep: leave the temporary copy in place and say where it is.
int DemoCommand(const HostOptions& options, HostIo& io, bool keep);

}  // namespace tolvik_host
