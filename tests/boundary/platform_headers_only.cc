// Platform headers and the C++ runtime only: passes.
#include <string>
#include <vector>

#include "host/dllist.h"
#include "host/zev_slot.h"
