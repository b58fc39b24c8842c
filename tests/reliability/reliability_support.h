// Shared pieces of the reliability tests: the shipped sample stream and store,
// and a seeded script of user edits and hook calls
// that several tests replay (threads against a single-threaded reference, the
// soak run). A script and its tally belong to one thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/report_core.h"
#include "support/stream_snapshot.h"
#include "hostsdk/stream.h"
#include "support/module_loader.h"

namespace tolvik_reliability {

// The shipped sample stream (data/streams/sample-stream.json) as host lists.
hostsdk::Stream SampleStream();
// The default property store that the build produced from data/.
std::string ShippedStorePath();

// Whole-stream snapshots: equal snapshots mean equal streams byte for byte.
using tolvik_test::Snapshot;
using tolvik_test::SnapshotOf;

// Installs, once per process, a process-wide message-box handler that answers
// Yes/No boxes with the calling thread's NextYesNoAnswer() and records every
// box in the thread's BoxLog().
void InstallThreadAnsweringBoxes();
int& NextYesNoAnswer();
struct BoxLog {
  uint64_t count = 0;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over texts and types
};
BoxLog& ThreadBoxLog();

// What a script run saw: per hook, how often it answered 0 and 1, and any
// other answer; the boxes shown.
struct Tally {
  uint64_t zeros[9] = {};
  uint64_t ones[9] = {};
  uint64_t others = 0;
  uint64_t calls = 0;
  uint64_t boxes = 0;
  uint64_t boxHash = 0;
  bool operator==(const Tally&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tally& tally);

// A deterministic sequence of user edits, each followed by the hook that the
// host calls for it: components from the shipped store (and one it lacks),
// phase and total mass flows, base stream edits answered Yes or No, user-given
// temperatures that block the defaults, the three hooks that do nothing, and
// now and then a fresh copy of the sample stream.
class HookScript {
 public:
  explicit HookScript(uint64_t seed);

  // Runs the next `calls` hook calls on stream.
  void Run(const tolvik_test::Module& module, hostsdk::Stream& stream, const hostsdk::Stream& sample,
           CGReportCore* core, uint64_t calls);
  // The tally, with the boxes this thread has shown since the script was
  // made (making it restarts the thread's box log).
  Tally Result() const;

 private:
  uint64_t Next();

  uint64_t state_;
  Tally tally_;
};

// Resident set size of this process in bytes.
uint64_t ResidentBytes();

// True when built with a sanitizer (run counts are then smaller).
constexpr bool kSanitized =
#ifdef TOLVIK_RELIABILITY_SANITIZED
    true;
#else
    false;
#endif

}  // namespace tolvik_reliability
