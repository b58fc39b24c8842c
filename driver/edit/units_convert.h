// A change of a quantity slot's units that keeps its quantity: the number
// rewritten in the new units through the units service (host/units.h) and
// written as the host writes numbers, the shortest text that reads back to
// the converted value (the service has rounded it to 12 significant digits,
// so that its binary noise does not show). The slot keeps its value tag and
// its facet blob, marker included: the quantity is the one it was, from
// wherever it came. A slot without a number simply takes the new units.
//
// A mass flow converts with every mass-flow slot of the stream, into the
// same units, since the mass-balance hooks add their numbers as they stand:
// no conversion leaves them in mixed units. The slots either all convert or
// none does.
//
// Works on the caller's stream; stateless; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "edit/hook_run.h"
#include "edit/status.h"
#include "hostsdk/stream.h"

namespace tolvik_host {

// Converts slot of stream (and the other mass flows with a mass flow) into
// units; converted receives each slot that changed, before and after, in the
// stream's order (a slot already in those units is left as it is). Refused
// (invalid input), with the stream as it was: a slot that the stream lacks,
// a text slot, units that are not of the slot's dimension, and a slot that
// holds a value which is not a number, a number without units, units that
// the service cannot convert, or a lock.
Status ConvertUnits(hostsdk::Stream& stream, const std::string& slot, const std::string& units,
                    std::vector<SlotChange>& converted);

}  // namespace tolvik_host
