// Names a control header as the host application does: the module's include
// directories do not have it.
#include "hostsdk/trace.h"
