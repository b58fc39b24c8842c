// One edit at a time on each stream file that the server serves: an edit
// holds its stream's lock from load to save, message boxes included, and may
// publish a note on what it waits for, which a waiter that gives up reports.
// Streams are told apart by the file that their path resolves to. Entries
// live only while someone holds or waits for them. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvik_host {

class StreamLocks {
 public:
  class Held {
   public:
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // What the holder is doing, for waiters that give up ("" for nothing).
    void Note(const std::string& note);

   private:
    friend class StreamLocks;
    Held(StreamLocks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    StreamLocks* owner_;
    std::string key_;
  };

  // The lock of the stream at path, waiting at most wait; null when it stays
  // taken, with the holder's note in note.
  std::unique_ptr<Held> Acquire(const std::string& path, std::chrono::milliseconds wait, std::string& note);

 private:
  struct Entry {
    bool held = false;
    int users = 0;
    std::string note;
    std::condition_variable freed;
  };
  void Release(const std::string& key);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tolvik_host
