// Fault injection from outside the program under test: a library that a
// process-level test preloads into tolvik-host or tolvik-host-serve
// (LD_PRELOAD), which delays or fails chosen system calls on chosen paths.
// The shipped programs read no test variable and carry no test hook; a test
// says in the child's environment what is to go wrong, and where.
//
// The environment of the child:
//
//   LD_PRELOAD=<the library>                (FaultPreloadPath())
//   TOLVIK_FAULTS=RULE[;RULE...]            the faults; without it nothing changes
//
// Each RULE is CALL:ACTION:PATTERN, the pattern last so that it may hold ':'.
//
//   CALL     open, openat, creat, rename, renameat, unlink, unlinkat, read,
//            pread, write, pwrite, fsync, fdatasync, flock, stat, lstat,
//            fstatat, statx, mkostemp. A rule for a call applies to its
//            relatives that name files relative to a folder's descriptor
//            too: open to openat, rename to renameat, unlink to unlinkat,
//            stat to fstatat and statx (the narrower name applies to that
//            call alone). A call that takes a descriptor (read, write,
//            flock, fsync, ...) is matched by the path that the descriptor
//            was opened on (/proc/self/fd); a name relative to a folder's
//            descriptor by the folder's path joined with it (a statx of the
//            descriptor itself by the descriptor's path); rename and
//            renameat by either of their two paths; mkostemp by its
//            template ("...XXXXXX").
//   ACTION   fail=ERRNO    the call fails with that errno (a name such as
//                          ENOSPC, EIO, EACCES, or a number), doing nothing
//            delay=MS      the call waits MS milliseconds, then runs
//            abort         the process aborts (SIGABRT) before the call runs
//            pause         the process writes "tolvik-faults: paused before
//                          CALL PATH" to standard error and waits to be
//                          killed, before the call runs
//            stop          the process writes "tolvik-faults: stopped before
//                          CALL PATH" to standard error and stops itself
//                          (SIGSTOP); once continued (SIGCONT) the call runs:
//                          a test changes the files in between, after
//                          waiting for the stop itself (WaitUntilStopped in
//                          host_process.h), which follows the message
//            Any action may end in "*N": it applies to the first N matching
//            calls only (fail=EIO*1); without it, to every matching call.
//   PATTERN  a shell wildcard pattern (fnmatch(3), '*' matching '/' too)
//            against the path as the program passed it (or joined, above).
//
// Examples:
//   rename:pause:*/s.json              a save stops with its new version
//                                      written and synced, before the rename
//   rename:abort:*                     every save dies at that point
//   write:fail=ENOSPC:*/.s.json.tmp-*  a save meets a full disk
//   flock:delay=300:*.lock             every lock attempt takes 0.3 s longer
//   open:fail=EIO*1:*/s.json           the first open of the stream fails
//   open:stop*1:*/s.json               the edit stops after checking the
//                                      stream, before opening it to read
//
// Under AddressSanitizer the sanitizer's runtime must come first in the
// library list; FaultEnvironment adds ASAN_OPTIONS=verify_asan_link_order=0
// so that the preload may come first instead (the sanitizer's interceptors
// still run: the preload calls on through them). ThreadSanitizer's runtime
// is part of the program (clang) and needs nothing. A test that needs the
// preload first asks FaultInjectionWorks() and skips when it does not.
#pragma once

#include <string>
#include <vector>

namespace tolvik_test {

// The built preload library.
const char* FaultPreloadPath();

// The environment entries that make a child run under rules
// ("rename:pause:*"), to add to its environment.
std::vector<std::string> FaultEnvironment(const std::string& rules);

// Whether a child program started with FaultEnvironment really gets its
// faults here (the preload loads and intercepts), checked once by running
// tolvik-host on a fault that a plain run does not meet.
bool FaultInjectionWorks();

}  // namespace tolvik_test
