// Whether a standard stream of the process is a person's console, for the
// host application's answerer of message boxes (a question is asked only
// where someone can see it and answer). POSIX: isatty (console.cc);
// Windows: GetConsoleMode on the stream's handle (console_windows.cc), since
// the C runtime's _isatty is true for the NUL device as well. No state; safe
// from any thread.
#pragma once

namespace hostsdk {

// fd: a descriptor of the C runtime (0, 1, 2 for the standard streams).
bool IsConsole(int fd);

}  // namespace hostsdk
