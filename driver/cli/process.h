// What tolvik-host needs of its process beyond the edit library, one file per
// system (process_posix.cc, process_windows.cc; the build takes one): the
// process made ready before anything is read or written, and the datasheet
// server run in its place. Called from main only.
#pragma once

#include "cli/command_line.h"

namespace tolvik_host {

// Makes the process ready. POSIX: a save that meets the file-size limit
// fails with EFBIG and leaves the old stream in place instead of killing the
// process half-way (SIGXFSZ ignored). Windows: the arguments as UTF-8 (the C
// runtime gives them in the ANSI code page), the standard output and error
// written byte for byte (no carriage return put before each line feed), and
// a console shows them as UTF-8.
void PrepareProcess(int& argc, char**& argv);

// Runs the same command line in tolvik-host-serve, which lies beside this
// program, in this process's place (its id, its terminal, its signals);
// returns only on a failure. Not part of the Windows build, which says so.
int RunServer(HostIo& io, char** argv);

}  // namespace tolvik_host
