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
  outcome_ = std::move(outcome);
  finishedAt_ = Clock::now();
  Replies replies = TakeReadyLocked();
  lock.unlock();
  Send(replies);
}

JobEvent EditJob::EventLocked() const {
  if (outcome_) return *outcome_;
  if (box_ && !box_->answer) {
    return {200,
            {{"edit", id_},
             {"state", "box"},
             {"box", WaitingBoxJson(box_->id, box_->text, box_->type)}}};
  }
  return {200, {{"edit", id_}, {"state", "running"}}};
}

bool EditJob::ReadyLocked(uint64_t seen) const { return outcome_ || (box_ && !box_->answer && box_->id > seen); }

EditJob::Replies EditJob::TakeReadyLocked() {
  Replies replies;
  auto ready = std::stable_partition(watchers_.begin(), watchers_.end(),
                                     [this](const Watcher& w) { return !ReadyLocked(w.seen); });
  if (ready == watchers_.end()) return replies;
  const JobEvent event = EventLocked();
  for (auto it = ready; it != watchers_.end(); ++it) replies.emplace_back(std::move(it->reply), event);
  watchers_.erase(ready, watchers_.end());
  if (outcome_) delivered_ = true;
  lastSeen_ = Clock::now();
  changed_.notify_all();
  return replies;
}

void EditJob::Send(Replies& replies) {
  for (auto& [reply, event] : replies) reply(event);
}

void EditJob::Watch(uint64_t seen, EventReply reply) {
  std::unique_lock<std::mutex> lock(mutex_);
  lastSeen_ = Clock::now();
  if (ReadyLocked(seen)) {
    const JobEvent event = EventLocked();
    if (outcome_) delivered_ = true;
    lock.unlock();
    reply(event);
    return;
  }
  const uint64_t watcher = nextWatcher_++;
  watchers_.push_back({watcher, seen, std::move(reply)});
  changed_.notify_all();  // a box's page is there again
  lock.unlock();
  timer_(settings_.longestWait, [job = weak_from_this(), watcher] {
    if (std::shared_ptr<EditJob> self = job.lock()) self->Expire(watcher);
  });
}

void EditJob::Expire(uint64_t id) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(watchers_.begin(), watchers_.end(), [id](const Watcher& w) { return w.id == id; });
  if (it == watchers_.end()) return;
  EventReply reply = std::move(it->reply);
  watchers_.erase(it);
  lastSeen_ = Clock::now();  // the page asks again within its grace
  const JobEvent event = EventLocked();
  changed_.notify_all();
  lock.unlock();
  reply(event);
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

bool EditJob::Delivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

bool EditJob::Finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_.has_value();
}

Clock::time_point EditJob::FinishedAt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finishedAt_;
}

std::shared_ptr<EditJob> EditJobs::Start(const std::string& id, std::function<void(EditJob&)> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return nullptr;
  DropSettledLocked();
  if (running_ >= kMaxRunning) return nullptr;
  auto job = std::make_shared<EditJob>(id, settings_, timer_);
  jobs_[id] = job;
  ++running_;
  queue_.push_back({job, std::move(work)});
  queuedCount_.fetch_add(1, std::memory_order_release);
  if (idle_ > 0)
    queued_.notify_one();
  else
    threads_.emplace_back([this] { Serve(); });
  return job;
}

void EditJobs::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    if (queue_.empty() && !stopped_) {
      lock.unlock();
      const Clock::time_point spinUntil = Clock::now() + kSpin;
      while (queuedCount_.load(std::memory_order_acquire) == 0 && Clock::now() < spinUntil) {
      }
      lock.lock();
    }
    queued_.wait(lock, [this] { return !queue_.empty() || stopped_; });
    --idle_;
    if (queue_.empty()) return;  // stopped
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    queuedCount_.fetch_sub(1, std::memory_order_release);
    lock.unlock();
    next.work(*next.job);
    next = Queued();
    lock.lock();
    --running_;
  }
}

std::shared_ptr<EditJob> EditJobs::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  DropSettledLocked();
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

void EditJobs::DropSettledLocked() {
  // A finished edit stays a while, so that every request of its page gets the
  // outcome and a page that comes back can say what happened; one that a
  // request fetched goes sooner. Past keptOutcomes the fetched ones go first.
  const Clock::time_point now = Clock::now();
  size_t finished = 0;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    const EditJob& job = *it->second;
    if (!job.Finished()) {
      ++it;
      continue;
    }
    const auto age = now - job.FinishedAt();
    if (age > std::chrono::minutes(10) || (job.Delivered() && age > std::chrono::seconds(30))) {
      it = jobs_.erase(it);
    } else {
      ++finished;
      ++it;
    }
  }
  for (bool delivered : {true, false}) {
    for (auto it = jobs_.begin(); finished > settings_.keptOutcomes && it != jobs_.end();) {
      if (it->second->Finished() && it->second->Delivered() == delivered) {
        it = jobs_.erase(it);
        --finished;
      } else {
        ++it;
      }
    }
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

size_t EditJobs::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropSettledLocked();
  return jobs_.size();
}

}  // namespace tolvik_host
