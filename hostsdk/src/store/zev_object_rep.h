// Internal state of CzevSysGenericObject (host/zev_object.h): the resolved
// object that the store gave at construction, shared and immutable.
#pragma once

#include <memory>

#include "host/zev_object.h"
#include "object_store_cache.h"

struct CzevSysGenericObject::Rep {
  std::shared_ptr<const hostsdk::defprop::ResolvedObject> object;  // null: not valid
};
