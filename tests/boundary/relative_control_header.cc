// Reaches the control surface through a relative path: refused.
#include "host/dllist.h"
#include "../../hostsdk/include/control/hostsdk/fault_injection.h"
