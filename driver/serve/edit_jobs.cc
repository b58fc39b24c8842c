#include "serve/edit_jobs.h"

#include <algorithm>

#include "host/afx.h"
#include "hostsdk/message_boxes.h"
#include "view/outcome_json.h"

namespace tolvik_host {
namespace {

using Clock = std::chrono::steady_clock;

// How long an idle edit thread looks for an edit before it sleeps: most
// edits of a page follow one another closely, and a wake-up on a busy
// machine costs more than that.
constexpr std::chrono::microseconds kSpin(300);

}  // namespace

BoxAnswer EditJob::Ask(const std::string& text, unsigned type) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t id = nextBox_++;
  box_ = Box{id, text, type, std::nullopt};
  lastSeen_ = Clock::now();  // the page has just been told; it has its grace to come
  Replies replies = TakeReadyLocked();
  lock.unlock();
  Send(replies);
  lock.lock();
  const Clock::time_point deadline = Clock::now() + settings_.boxTimeout;
  BoxAnswer result;
  for (;;) {
    if (box_->answer) {
      result = {*box_->answer, AnswerSource::kPage};
      break;
    }
    if (endedBy_) {
      result = {hostsdk::DefaultMessageBoxAnswer(type), *endedBy_};
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      result = {hostsdk::DefaultMessageBoxAnswer(type), AnswerSource::kUnanswered};
      break;
    }
    if (watchers_.empty() && now - lastSeen_ >= settings_.pageGrace) {
      result = {hostsdk::DefaultMessageBoxAnswer(type), AnswerSource::kPageGone};
      break;
    }
    Clock::time_point wake = deadline;
    if (watchers_.empty()) wake = std::min(wake, lastSeen_ + settings_.pageGrace);
    changed_.wait_until(lock, wake);
  }
  box_.reset();
  return result;
}

void EditJob::Finish(JobEvent outcome) {
  std::unique_lock<std::mutex> lock(mutex_);
  outcome.body["edit"] = id_;
  outcome.body["state"] = "done";
  outcome_ = std::make_shared<const JobEvent>(std::move(outcome));
  finishedAt_ = Clock::now();
  finished_.store(true, std::memory_order_release);
  Replies replies = TakeReadyLocked();
  lock.unlock();
  Send(replies);
}

EditJob::Event EditJob::EventLocked() const {
  if (outcome_) return outcome_;
  if (box_ && !box_->answer) {
    return std::make_shared<const JobEvent>(
        JobEvent{200, {{"edit", id_}, {"state", "box"}, {"box", WaitingBoxJson(box_->id, box_->text, box_->type)}}});
  }
  return std::make_shared<const JobEvent>(JobEvent{200, {{"edit", id_}, {"state", "running"}}});
}

bool EditJob::ReadyLocked(uint64_t seen) const { return outcome_ || (box_ && !box_->answer && box_->id > seen); }

EditJob::Replies EditJob::TakeReadyLocked() {
  Replies replies;
  auto ready = std::stable_partition(watchers_.begin(), watchers_.end(),
                                     [this](const Watcher& w) { return !ReadyLocked(w.seen); });
  if (ready == watchers_.end()) return replies;
  const Event event = EventLocked();
  for (auto it = ready; it != watchers_.end(); ++it) {
    if (it->cancelTimer) it->cancelTimer();
    replies.emplace_back(std::move(it->reply), event);
  }
  watchers_.erase(ready, watchers_.end());
  if (outcome_) delivered_ = true;
  lastSeen_ = Clock::now();
  changed_.notify_all();
  return replies;
}

void EditJob::Send(Replies& replies) {
  for (auto& [reply, event] : replies) reply(*event);
}

void EditJob::Watch(uint64_t seen, EventReply reply) {
  std::unique_lock<std::mutex> lock(mutex_);
  lastSeen_ = Clock::now();
  if (ReadyLocked(seen)) {
    const Event event = EventLocked();
    if (outcome_) delivered_ = true;
    lock.unlock();
    reply(*event);
    return;
  }
  const uint64_t watcher = nextWatcher_++;
  watchers_.push_back({watcher, seen, std::move(reply), nullptr});
  changed_.notify_all();  // a box's page is there again
  lock.unlock();
  std::function<void()> cancel = timer_(settings_.longestWait, [job = weak_from_this(), watcher] {
    if (std::shared_ptr<EditJob> self = job.lock()) self->Expire(watcher);
  });
  lock.lock();
  auto it = std::find_if(watchers_.begin(), watchers_.end(), [watcher](const Watcher& w) { return w.id == watcher; });
  if (it != watchers_.end()) {
    it->cancelTimer = std::move(cancel);
    return;
  }
  lock.unlock();
  cancel();  // answered meanwhile
}

void EditJob::Expire(uint64_t id) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(watchers_.begin(), watchers_.end(), [id](const Watcher& w) { return w.id == id; });
  if (it == watchers_.end()) return;
  EventReply reply = std::move(it->reply);
  watchers_.erase(it);
  lastSeen_ = Clock::now();  // the page asks again within its grace
  const Event event = EventLocked();
  changed_.notify_all();
  lock.unlock();
  reply(*event);
}

bool EditJob::Answer(uint64_t boxId, int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!box_ || box_->id != boxId || box_->answer) return false;
  const bool fits = box_->type == MB_YESNO ? answer == IDYES || answer == IDNO : answer == IDOK;
  if (!fits) return false;
  box_->answer = answer;
  lastSeen_ = Clock::now();
  changed_.notify_all();
  return true;
}

void EditJob::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!endedBy_) endedBy_ = AnswerSource::kPageGone;
  changed_.notify_all();
}

void EditJob::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  endedBy_ = AnswerSource::kServerStopping;
  stopping_ = true;
  changed_.notify_all();
}

bool EditJob::Delivered() const { return delivered_.load(std::memory_order_acquire); }

bool EditJob::Finished() const { return finished_.load(std::memory_order_acquire); }

Clock::time_point EditJob::FinishedAt() const {
  return Finished() ? finishedAt_ : Clock::time_point::max();
}

std::shared_ptr<EditJob> EditJobs::Start(const std::string& id, Work work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_ || running_ >= kMaxRunning) return nullptr;
  auto job = std::make_shared<EditJob>(id, settings_, timer_);
  jobs_[id] = job;
  ++running_;
  queue_.push_back({job, std::move(work)});
  if (idle_ == 0) threads_.emplace_back([this] { Serve(); });
  lock.unlock();
  // Told after the lock is let go: an idle thread that spins for it then
  // takes the lock without waiting for it.
  queuedCount_.fetch_add(1, std::memory_order_release);
  // A spinning thread takes it unwoken; a waking costs tens of microseconds.
  if (spinning_.load(std::memory_order_acquire) == 0) queued_.notify_one();
  return job;
}

void EditJobs::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++idle_;
  for (;;) {
    if (queue_.empty() && !stopped_) {
      lock.unlock();
      spinning_.fetch_add(1, std::memory_order_acq_rel);
      const Clock::time_point spinUntil = Clock::now() + kSpin;
      while (queuedCount_.load(std::memory_order_acquire) <= 0 && Clock::now() < spinUntil) {
      }
      spinning_.fetch_sub(1, std::memory_order_acq_rel);
      lock.lock();
    }
    queued_.wait(lock, [this] { return !queue_.empty() || stopped_; });
    if (queue_.empty()) return;  // stopped
    --idle_;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    queuedCount_.fetch_sub(1, std::memory_order_release);
    lock.unlock();
    JobEvent outcome = next.work(*next.job);
    // Free before the outcome goes out, so that the page's next edit finds
    // this thread rather than starting one.
    lock.lock();
    --running_;
    ++idle_;
    lock.unlock();
    next.job->Finish(std::move(outcome));
    // The settled edits are looked over here, on the edit's thread, rather
    // than on a request's, and the ones let go are destroyed without the lock.
    std::vector<std::shared_ptr<EditJob>> dropped;
    lock.lock();
    settled_.push_back(std::move(next.job));
    DropSettledLocked(dropped);
    lock.unlock();
    next = Queued();
    dropped.clear();
    lock.lock();
  }
}

std::shared_ptr<EditJob> EditJobs::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || Expired(*it->second, Clock::now())) return nullptr;
  return it->second;
}

bool EditJobs::Expired(const EditJob& job, Clock::time_point now) {
  // A finished edit stays a while, so that every request of its page gets the
  // outcome and a page that comes back can say what happened; one that a
  // request fetched goes sooner.
  if (!job.Finished()) return false;
  const auto age = now - job.FinishedAt();
  return age > std::chrono::minutes(10) || (job.Delivered() && age > std::chrono::seconds(30));
}

void EditJobs::DropSettledLocked(std::vector<std::shared_ptr<EditJob>>& dropped) {
  const auto drop = [&](std::deque<std::shared_ptr<EditJob>>::iterator it) {
    jobs_.erase((*it)->id());
    dropped.push_back(std::move(*it));
    return settled_.erase(it);
  };
  const Clock::time_point now = Clock::now();
  for (auto it = settled_.begin(); it != settled_.end();) it = Expired(**it, now) ? drop(it) : std::next(it);
  // Past keptOutcomes the fetched ones go first, the oldest first.
  while (settled_.size() > settings_.keptOutcomes) {
    auto it = std::find_if(settled_.begin(), settled_.end(), [](const auto& job) { return job->Delivered(); });
    drop(it == settled_.end() ? settled_.begin() : it);
  }
}

void EditJobs::StopAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  for (auto& [id, job] : jobs_) job->Stop();
  queued_.notify_all();
}

void EditJobs::Shutdown() {
  StopAll();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  // The threads finish the edits already queued (their boxes are answered at
  // once now), then end.
  for (std::thread& t : threads) t.join();
}

}  // namespace tolvik_host
