// The guided walkthrough of tolvik-host: a copy of the shipped sample stream
// in a temporary directory, edited step by step as a person would, each step
// showing the hook that ran, its message boxes and what changed. It needs no
// input: the one question is answered Yes by the demo's script. The shipped
// files are only read.
#pragma once

#include "commands.h"

namespace tolvik_host {

// The sample stream that the build ships.
const char* SampleStreamPath();

// keep: leave the temporary copy in place and say where it is.
int DemoCommand(const HostOptions& options, HostContext& io, bool keep);

}  // namespace tolvik_host
