// Test-only fault injection for host operations that have no real cause to
// fail in a test (say GetIndex failing for a name that a value write found).
// Real causes (missing names, locked slots, malformed blobs) are preferred.
// Faults are per thread.
#pragma once

namespace hostsdk {

enum class Fault {
  kGetIndex,              // CDLList::GetIndex answers 0
  kSetAt,                 // CDLList::SetAt refuses
  kAddValueToFacetBlob,   // CzevGUILib::AddValueToFacetBlob refuses
  kGetValueFromFacetBlob, // CzevGUILib::GetValueFromFacetBlob answers 0
  kListAddSlotValue,      // list2_add_slot_value refuses
  kListModifySlotValue,   // list2_modify_slot_value refuses
  kFacetValid,            // CzevFacet::IsValid answers 0
  kCount
};

// The next `times` calls of fault on this thread fail, after `skip` calls
// that go through.
void InjectFault(Fault fault, int skip = 0, int times = 1);
void ClearFaults();
// For the SDK itself: consumes one call of fault; true when it must fail.
bool ShouldFail(Fault fault);

// Holding the units service's parses, across threads: while held, every
// parse of a units pair waits at its start (inside the service's parse
// lock) until released, so that a test can keep a parse in progress.
void HoldUnitsParses();
void ReleaseUnitsParses();
// The parses waiting on the hold now.
int HeldUnitsParses();
// For the SDK itself: waits while parses are held.
void WaitWhileUnitsParsesHeld();

}  // namespace hostsdk
