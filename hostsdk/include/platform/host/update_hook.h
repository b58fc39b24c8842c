// The update hook: what the host calls when a user changes a slot. A module
// exports one function of this type per slot it serves, under a name the host
// resolves; the host passes the stream's three parallel slot lists (names,
// values, facet blobs), the name of the slot that changed and its report core,
// and takes the answer (1 when the hook changed the stream, else 0).
#pragma once

#include "host/dllist.h"
#include "host/report_core.h"

using UpdateHook = int (*)(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets, const char* slotName,
                           CGReportCore* reportCore);
