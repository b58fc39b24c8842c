/*
 * Supplies the sample stream, counts message boxes per thread and drives the hooks with a seeded
 * sequence of edits. HookScript::Run draws one number per step, derives an edit and a hook from
 * its bits, calls the hook and tallies the answer. The box handler is shared by the process, but
 * the answer it gives and the log it fills are thread_local, and Result joins that log to the
 * tally. A script must therefore be made, run and read on one thread, with the handler installed
 * first.
 */
#include "reliability_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "edit/stream_file.h"
#include "host/afx.h"
#include "hostsdk/message_boxes.h"
#include "tolvik/store_conventions.h"

namespace tolvik_reliability {

hostsdk::Stream SampleStream() {
  tolvik_host::StreamRecord record;
  const std::string path = std::string(TOLVIK_SOURCE_DIR) + "/data/streams/sample-stream.json";
  const tolvik_host::Status status = tolvik_host::LoadStreamFile(path, record);
  // Aborts the whole test program, since without the sample no caller has anything to test.
  if (!status.ok()) {
    std::fprintf(stderr, "cannot load the sample stream %s\n", path.c_str());
    std::abort();
  }
  hostsdk::Stream stream;
  tolvik_host::ToHostStream(record, stream);
  return stream;
}

std::string ShippedStorePath() { return std::string(TOLVIK_CACHE_DIR) + "/" + tolvik::kDefPropFileName; }

std::ostream& operator<<(std::ostream& os, const Tally& t) {
  os << "calls " << t.calls << ", others " << t.others << ", boxes " << t.boxes << " (hash " << t.boxHash
     << "), 0/1 per hook:";
  for (int i = 0; i < 9; ++i) os << " " << t.zeros[i] << "/" << t.ones[i];
  return os;
}

int& NextYesNoAnswer() {
  // Starts as No on each new thread and isn't reset by a new HookScript, so comparable runs need
  // fresh threads.
  thread_local int answer = IDNO;
  return answer;
}

BoxLog& ThreadBoxLog() {
  thread_local BoxLog log;
  return log;
}

void InstallThreadAnsweringBoxes() {
  static std::once_flag once;
  std::call_once(once, [] {
    hostsdk::SetMessageBoxHandler([](const char* text, unsigned type, unsigned) {
      BoxLog& log = ThreadBoxLog();
      ++log.count;
      // The hash runs on from box to box, so the order of boxes counts too. A null text hashes
      // like an empty one.
      for (const char* p = text ? text : ""; *p; ++p) log.hash = (log.hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
      log.hash = (log.hash ^ type) * 1099511628211ull;
      // Only a type equal to MB_YESNO, with no other flag set, gets the thread's answer.
      return type == MB_YESNO ? NextYesNoAnswer() : IDOK;
    });
  });
}

HookScript::HookScript(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) { ThreadBoxLog() = BoxLog{}; }

// splitmix64: the same sequence on every platform and in every build.
uint64_t HookScript::Next() {
  // The odd step takes the state through all 2^64 values before it repeats.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

// The order must match inTableOrder and the arrays in Tally, which tests index by number, and the
// three phases must stay adjacent for kLiq + phase.
enum HookIndex { kBase, kDescript, kPFC, kTemp, kPres, kTot, kLiq, kVap, kSol };

const char* const kComponents[] = {"WATER", "NITROGEN", "SODIUM CHLORIDE", "WATER  \n", "NITROGEN\n",
                                   "UNOBTAINIUM"};
const char* const kFlows[] = {"\nlb/h", "12.5\nlb/h", "0\nlb/h", "3.75\nkg/h", "1e6\nlb/h", "-4\nlb/h", "7"};

void Edit(hostsdk::Stream& stream, const char* name, const std::string& value) {
  list2_modify_slot_value(&stream.names, &stream.values, name, value.c_str(), 0);
}

}  // namespace

// The random state and tally carry over, so several runs in a row continue one sequence.
void HookScript::Run(const tolvik_test::Module& m, hostsdk::Stream& stream, const hostsdk::Stream& sample,
                     CGReportCore* core, uint64_t calls) {
  const tolvik_test::Hook* hooks = m.inTableOrder;
  for (uint64_t n = 0; n < calls; ++n) {
    const uint64_t r = Next();
    int hook = kPFC;
    const char* slot = "PRIMARY FLUID COMPONENT";
    // The low four bits pick the case, so further choices use higher bits. For r = 0x2105 the case
    // is 5, 33 % 3 = 0 picks the liquid flow and 2 % 7 = 2 picks "0\nlb/h".
    switch (r % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        Edit(stream, slot, kComponents[(r >> 8) % std::size(kComponents)]);
        break;
      case 4:
      case 5:
      case 6: {
        static const char* const kPhase[] = {"LIQUID MASS FLOW", "VAPOR MASS FLOW", "SOLID MASS FLOW"};
        const int phase = static_cast<int>((r >> 8) % 3);
        slot = kPhase[phase];
        hook = kLiq + phase;
        Edit(stream, slot, kFlows[(r >> 12) % std::size(kFlows)]);
        break;
      }
      case 7:
        slot = "TOTAL MASS FLOW";
        hook = kTot;
        Edit(stream, slot, kFlows[(r >> 12) % std::size(kFlows)]);
        break;
      case 8:
      case 9:
        slot = "BASE STREAM";
        hook = kBase;
        Edit(stream, slot, (r >> 8) % 3 == 0 ? "$S-100" : "S-10" + std::to_string((r >> 12) % 10));
        // Set before the hook call below, during which the box would ask for it.
        NextYesNoAnswer() = (r >> 16) % 2 ? IDYES : IDNO;
        break;
      case 10: {
        // Now and then the user types a temperature: a number with units and
        // a marker of its own, which blocks the defaults until the stream is
        // reset. Otherwise the component is chosen again.
        if ((r >> 8) % 2) break;
        slot = "TEMPERATURE";
        hook = kTemp;
        Edit(stream, slot, "150\nF");
        uint32_t i = 0;
        if (stream.names.GetIndex(slot, i)) stream.facets.SetAt(i, "Loc=2001", 0);
        break;
      }
      case 11:
        slot = "DESCRIPTION";
        hook = (r >> 8) % 2 ? kDescript : kPres;
        Edit(stream, slot, "edited " + std::to_string(r % 100));
        break;
      case 12:
        stream = sample;
        break;
      default:
        // Another component right after: clears and refills what the last
        // one defaulted.
        break;
    }
    const int result = hooks[hook](&stream.names, &stream.values, &stream.facets, slot, core);
    ++tally_.calls;
    if (result == 0) {
      ++tally_.zeros[hook];
    } else if (result == 1) {
      ++tally_.ones[hook];
    } else {
      ++tally_.others;
    }
  }
}

Tally HookScript::Result() const {
  Tally t = tally_;
  const BoxLog& now = ThreadBoxLog();
  t.boxes = now.count;
  t.boxHash = now.hash;
  return t;
}

uint64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  // The second statm field counts pages: 2560 pages of 4096 bytes are 10 MiB. A failed read gives
  // 0.
  return read == 2 ? static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace tolvik_reliability
