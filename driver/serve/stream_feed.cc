/*
 * Parks each request in waiting_ until a look at the files finds its answer. Watch arms the timer;
 * Look reads each distinct watched name once with mutex_ free, then matches the results to the
 * waiting requests and arms the next look while some remain. mutex_ guards the queue and its
 * flags, and seen_ is touched only under lookMutex_. Answers are gathered under mutex_ and sent
 * after its release, so a reply that calls Watch does not block on it.
 */
#include "serve/stream_feed.h"

#include <algorithm>

#include "serve/served_edit.h"
#include "serve/stream_listing.h"

namespace tolvik_host {

JobEvent StreamFeed::Unchanged(const std::string& version) {
  return {200, {{"changed", false}, {"version", version}}};
}

void StreamFeed::Watch(const std::string& name, const std::string& version, EventReply reply) {
  Replies replies;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      replies.emplace_back(std::move(reply), Unchanged(version));
    } else {
      // With 256 waiting, the 257th pushes out the front one, so the queue stays at 256.
      if (waiting_.size() >= kMaxWatches) {
        replies.emplace_back(std::move(waiting_.front().reply), Unchanged(waiting_.front().version));
        waiting_.erase(waiting_.begin());
      }
      waiting_.push_back({nextId_++, name, version, std::chrono::steady_clock::now() + longestWait_, std::move(reply)});
      ArmLocked();
    }
  }
  for (auto& [send, event] : replies) send(event);
}

void StreamFeed::Stop() {
  std::vector<Waiting> ended;
  std::function<void()> cancel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    ended.swap(waiting_);
    cancel = std::move(cancel_);
  }
  if (cancel) cancel();
  for (Waiting& w : ended) w.reply(Unchanged(w.version));
}

void StreamFeed::ArmLocked() {
  // One look is scheduled at a time: a watch that comes while armed_ is set is served by that look
  // or by the one Look arms at its end.
  if (armed_ || stopped_ || waiting_.empty()) return;
  armed_ = true;
  cancel_ = timer_(period_, [this] { Look(); });
}

const StreamFeed::Seen& StreamFeed::LookAt(const std::string& name, std::map<std::string, Seen>& seen) {
  auto kept = seen_.find(name);
  ServedFile file;
  // The kept entry may be moved out of seen_ because the names are distinct and Look replaces
  // seen_ afterwards.
  if (kept != seen_.end() && kept->second.settled && folder_.Resolve(name, file).ok() &&
      SameFileState(kept->second.info, file.info))
    return seen.emplace(name, std::move(kept->second)).first->second;
  Seen now;
  now.event = ReadStreamView(folder_, name, &now.info);
  // A failure is never settled, so its name is read again at the next look.
  now.settled = now.event.status == 200 && StatusSettled(now.info);
  if (now.event.status == 200) now.version = now.event.body.value("version", "");
  return seen.emplace(name, std::move(now)).first->second;
}

void StreamFeed::Look() {
  std::lock_guard<std::mutex> looking(lookMutex_);
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Waiting& w : waiting_) names.push_back(w.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Only the names still watched are kept, so a name no page watches costs nothing.
  std::map<std::string, Seen> seen;
  for (const std::string& name : names) LookAt(name, seen);
  seen_ = std::move(seen);

  Replies replies;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before ArmLocked below, which would otherwise return at once and leave the remaining
    // watches without a look.
    armed_ = false;
    const auto now = std::chrono::steady_clock::now();
    std::vector<Waiting> still;
    for (Waiting& w : waiting_) {
      auto it = seen_.find(w.name);
      if (it == seen_.end()) {  // came after the look began: the next look is for it
        still.push_back(std::move(w));
        continue;
      }
      const Seen& s = it->second;
      if (s.event.status != 200) {
        replies.emplace_back(std::move(w.reply), s.event);
      } else if (s.version != w.version) {
        JobEvent changed{200, {{"changed", true}, {"version", s.version}, {"stream", s.event.body}}};
        replies.emplace_back(std::move(w.reply), std::move(changed));
      } else if (now >= w.until) {
        // Tested after the version, so a change found at the deadline is still reported as a
        // change.
        replies.emplace_back(std::move(w.reply), Unchanged(w.version));
      } else {
        still.push_back(std::move(w));
      }
    }
    waiting_ = std::move(still);
    ArmLocked();
  }
  for (auto& [send, event] : replies) send(event);
}

}  // namespace tolvik_host
