// Default property transfer: moves one property of a component's default
// property set into the stream slot of the same name, converted into the
// units that the slot carries, and marks the slot LOC_DEFAULTED.
//
// The operations hold no state; every host object they use is local to the
// call. The units service's open state is left as it was found. The slot
// lists are the caller's and are used by one thread at a time.
#pragma once

#include "host/dllist.h"
#include "host/zev_object.h"
#include "host/zev_string.h"

namespace tolvik {

// Reads the property called name from object as a number and its units text
// (empty when it has none). 1 when read; 0, with value and units untouched,
// when object is null or not valid, name is null or begins with a line feed,
// the read fails or the value is not a number.
int ReadDefaultProperty(const CzevValueObject* object, const char* name, double& value, CzevString& units);

// Writes value, given in units, into the slot called name, converted into the
// slot's own units, and marks it LOC_DEFAULTED. A slot that holds a number
// with units is left alone. A value whose units cannot be converted into the
// slot's is not written. 1 when the value and its marker were stored, else 0.
int WriteDefaultProperty(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets, const char* name,
                         double value, CzevString units);

// Writes value as the host formatter's number text, trailing white space
// removed, into the slot called name with value tag 0. 1 when stored.
int WriteSlotNumber(CStrList* slotNames, CStrList* slotValues, const char* name, double value);

}  // namespace tolvik
