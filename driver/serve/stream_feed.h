// The datasheet's change feed: a page asks for the stream it shows, with the
// version it shows, and its request is answered when the file's content
// differs from that version (saved by the command line, an editor, another
// tab or another server), with the stream as it now is; one that nothing
// changes within the longest wait is answered unchanged, and the page asks
// again. A page keeps one such request at a time, one connection of the
// server's cap. A watch holds a callback, never a thread.
//
// The watched files are looked at every period, together, on one worker
// thread: a file is read again only when it changed by device, inode, size
// and modification and status-change times, or when its status changed
// within the last second (the file system's clock may not have moved on
// between two changes), so a watch costs a status call per period, and a
// change shows within a period and a read.
//
// At most kMaxWatches wait at once: a further one answers the oldest
// unchanged at once (its page, if it is still there, asks again), so pages
// that go without a word hold nothing for long. Stop answers every watch
// unchanged and ends the looks.
//
// Borrows the folder, which must outlive it; the timer it is given must
// outlive it or stop running its work. Thread-safe; replies are made with no
// lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "edit/os_files.h"
#include "serve/edit_jobs.h"
#include "serve/served_folder.h"

namespace tolvik_host {

class StreamFeed {
 public:
  StreamFeed(const ServedFolder& folder, JobTimer timer, std::chrono::milliseconds period,
             std::chrono::milliseconds longestWait)
      : folder_(folder), timer_(std::move(timer)), period_(period), longestWait_(longestWait) {}
  ~StreamFeed() { Stop(); }
  StreamFeed(const StreamFeed&) = delete;
  StreamFeed& operator=(const StreamFeed&) = delete;

  // Answers reply with {"changed": true, "version", "stream"} once the file
  // called name holds another version than version, {"changed": false,
  // "version"} after the longest wait, or the file's failure (a name that is
  // no stream file of the folder, a file gone or unreadable) as an edit's.
  void Watch(const std::string& name, const std::string& version, EventReply reply);
  void Stop();

  static constexpr size_t kMaxWatches = 256;

 private:
  struct Waiting {
    uint64_t id;
    std::string name;
    std::string version;
    std::chrono::steady_clock::time_point until;
    EventReply reply;
  };
  struct Seen {
    os::FileInfo info;
    bool settled = false;
    JobEvent event;  // the file's view, or its failure
    std::string version;
  };
  using Replies = std::vector<std::pair<EventReply, JobEvent>>;

  void ArmLocked();
  void Look();  // on a worker, once a period while watches wait
  // The file called name as it now is, read only when it changed.
  const Seen& LookAt(const std::string& name, std::map<std::string, Seen>& seen);
  static JobEvent Unchanged(const std::string& version);

  const ServedFolder& folder_;
  const JobTimer timer_;
  const std::chrono::milliseconds period_;
  const std::chrono::milliseconds longestWait_;
  std::mutex mutex_;
  std::vector<Waiting> waiting_;  // oldest first
  uint64_t nextId_ = 1;
  bool armed_ = false;
  bool stopped_ = false;
  std::function<void()> cancel_;
  std::mutex lookMutex_;  // one look at a time
  std::map<std::string, Seen> seen_;  // of the names watched at the last look
};

}  // namespace tolvik_host
