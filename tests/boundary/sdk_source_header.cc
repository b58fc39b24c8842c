// Reaches an SDK source's private header: refused.
#include "../../hostsdk/src/values/value_text.h"
