/*
 * Builds the page's JSON list from the folder's names, reusing the summary of a file that has not
 * changed since it was read. List moves reusable entries out of entries_ into a new map, adds the
 * fresh ones and then puts that map in place, all under one mutex.
 */
#include "serve/stream_listing.h"

#include <chrono>

#include "edit/stream_file.h"

namespace tolvik_host {
namespace {

// How long a file's status must have stayed unchanged for its entry to be
// kept: longer than the file system's clock takes to move on.
constexpr int64_t kSettledNs = 1'000'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SameFileState(const os::FileInfo& a, const os::FileInfo& b) {
  return a.id == b.id && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// The comparison is strict: a status changed 0.4 s ago gives 400,000,000 ns and is not settled,
// nor is a time in the future, whose difference is negative.
bool StatusSettled(const os::FileInfo& info) { return NowNs() - info.changed > kSettledNs; }

nlohmann::json StreamListing::List() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, Entry> listed;
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& name : folder_.List()) {
    ServedFile file;
    Entry entry;
    if (folder_.Resolve(name, file).ok()) {
      auto kept = entries_.find(name);
      // A settled file that could not be summarized is kept too, so its error is shown again
      // without another read.
      if (kept != entries_.end() && kept->second.settled && SameFileState(kept->second.read, file.info)) {
        entry = std::move(kept->second);
      } else if (folder_.OpenFile(name, file).ok()) {
        StreamSummary summary;
        entry.readable = SummarizeStreamFile(file.input, file.path, summary).ok();
        entry.read = file.info;
        entry.settled = StatusSettled(entry.read);
        entry.stream = std::move(summary.stream);
        entry.slots = summary.slots;
      }
    }
    nlohmann::json shown = {{"file", name}};
    if (entry.readable)
      shown["stream"] = entry.stream, shown["slots"] = entry.slots, shown["slot_count"] = entry.slots;
    else
      shown["error"] = "not a stream file that can be read";
    list.push_back(std::move(shown));
    listed.emplace(name, std::move(entry));
  }
  entries_ = std::move(listed);
  return {{"folder", folder_.dir()}, {"streams", std::move(list)}};
}

}  // namespace tolvik_host
