// The edit library reaching the command line's header by its bare name, as
// if its folder were on the include path.
#include "command_line.h"
