/*
 * Hands out one lock per file as a Held, whose destructor gives it back. Acquire counts itself in
 * users before it waits, which keeps the entry and its condition variable alive while the mutex is
 * free; whoever brings the count to zero erases the entry. The StreamLocks must outlive each Held.
 */
#include "stream_locks.h"

#include <climits>
#include <cstdlib>

namespace tolvik_host {

StreamLocks::Held::~Held() { owner_->Release(key_); }

void StreamLocks::Held::Note(const std::string& note) {
  std::lock_guard<std::mutex> lock(owner_->mutex_);
  owner_->entries_[key_].note = note;
}

std::unique_ptr<StreamLocks::Held> StreamLocks::Acquire(const std::string& path,
                                                        std::chrono::milliseconds wait, std::string& note) {
  char buffer[PATH_MAX];
  // A path that does not resolve serves as its own key.
  std::string key = realpath(path.c_str(), buffer) ? buffer : path;
  std::unique_lock<std::mutex> lock(mutex_);
  Entry& e = entries_[key];
  ++e.users;
  if (!e.freed.wait_for(lock, wait, [&e] { return !e.held; })) {
    note = e.note;
    if (--e.users == 0) entries_.erase(key);
    return nullptr;
  }
  e.held = true;
  e.note.clear();
  return std::unique_ptr<Held>(new Held(this, key));
}

void StreamLocks::Release(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  it->second.held = false;
  it->second.note.clear();
  it->second.freed.notify_one();
  if (--it->second.users == 0) entries_.erase(it);
}

}  // namespace tolvik_host
