// How each kind of failure (hostsdk/status.h) is answered by a front end, in
// one place each: the command line's exit status and the datasheet server's
// HTTP status. Stateless; thread-safe.
#pragma once

#include "edit/status.h"

namespace tolvik_host {

// 0 for ok; every kind of failure exits 2 (a usage or input error, a file
// that cannot be edited, a stream kept busy, a save that could not complete:
// one line on standard error says which).
int ExitStatus(const Status& status);

// 200 for ok; invalid input 422, not found 404, denied 403, busy or conflict
// 409, I/O and internal failures 500 (an edit's failure after its hook is a
// save that could not complete, answered with the outcome).
int HttpStatus(const Status& status);

}  // namespace tolvik_host
