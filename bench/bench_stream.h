// Streams and host set-up shared by the benchmark binaries: streams of any
// size built around the named slots of the sample stream, the module loaded
// as the host loads it, and a message-box answerer that never waits.
// Everything here is for one benchmark thread at a time.
#pragma once

#include <cstddef>
#include <string>

#include "host/report_core.h"
#include "hostsdk/stream.h"
#include "support/module_loader.h"

namespace tolvik_bench {

// The named slots that the hooks read and write, with the sample stream's
// units. Every bench stream holds them all.
struct NamedSlot {
  const char* name;
  const char* units;  // empty: the slot carries no units
};
extern const NamedSlot kNamedSlots[];
extern const size_t kNamedSlotCount;

// A stream of `slots` slots (at least kNamedSlotCount): the named slots spread
// evenly among filler slots. Half of all slots hold a number with units and
// the marker "Loc=2006", as a stream that an earlier component filled; of the
// rest, half carry another marker and half an empty blob. Temperature and
// pressure are among the defaulted, so PFCUpdate is never blocked. The phase
// flows (10, 5 and 0 lb/h) do not add up to the total (20 lb/h).
hostsdk::Stream MakeStream(size_t slots, const char* component);

// The shipped sample stream (data/streams/sample-stream.json) as the host
// would hold it; an empty stream when the file cannot be read.
hostsdk::Stream SampleStream();

// Loads the module once, installs the answerer (Yes to every question, OK to
// every warning) and points "SystemCacheDir" at the store the build made.
const tolvik_test::Module& Host();

// A hook called as tolvik-host calls it: the host calls that matter recorded
// for the host's notes (hostsdk/call_record.h), in a record of its own, and
// what it changes in the stream's lists (hostsdk/slot_changes.h).
int CallAsHost(tolvik_test::Hook hook, hostsdk::Stream& stream, const char* slotName, CGReportCore* core);

// The directory of the store that the build made, and the store in it.
std::string ShippedCacheDir();
std::string ShippedStorePath();

}  // namespace tolvik_bench
