#include "serve/edit_jobs.h"

#include <thread>

#include "host/afx.h"
#include "hostsdk/message_boxes.h"
#include "view/outcome_json.h"

namespace tolvik_host {
namespace {

using Clock = std::chrono::steady_clock;

// How long a waiter looks for an event, or an idle edit thread for an edit,
// before it sleeps.
constexpr std::chrono::microseconds kSpin(300);

// How long a request that could not wait tells its page to pause.
constexpr int kRetryAfterMs = 200;

}  // namespace

BoxAnswer EditJob::Ask(const std::string& text, unsigned type) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t id = nextBox_++;
  box_ = Box{id, text, type, std::nullopt};
  lastSeen_ = Clock::now();  // the page has just been told; it has its grace to come
  events_.fetch_add(1, std::memory_order_release);
  changed_.notify_all();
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
    if (waiting_ == 0 && now - lastSeen_ >= settings_.pageGrace) {
      result = {hostsdk::DefaultMessageBoxAnswer(type), AnswerSource::kPageGone};
      break;
    }
    Clock::time_point wake = deadline;
    if (waiting_ == 0) wake = std::min(wake, lastSeen_ + settings_.pageGrace);
    changed_.wait_until(lock, wake);
  }
  box_.reset();
  changed_.notify_all();
  return result;
}

void EditJob::Finish(int status, nlohmann::json body) {
  std::lock_guard<std::mutex> lock(mutex_);
  body["edit"] = id_;
  body["state"] = "done";
  outcome_ = JobEvent{status, std::move(body)};
  finishedAt_ = Clock::now();
  events_.fetch_add(1, std::memory_order_release);
  changed_.notify_all();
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

JobEvent EditJob::Wait(std::chrono::milliseconds wait, uint64_t seen) {
  // Most edits end within a fraction of a millisecond: look for a while
  // before sleeping, since a wake-up on a busy machine costs more than that.
  const uint64_t before = events_.load(std::memory_order_acquire);
  const Clock::time_point spinUntil = Clock::now() + std::min<Clock::duration>(wait, kSpin);
  while (events_.load(std::memory_order_acquire) == before && Clock::now() < spinUntil) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  lastSeen_ = Clock::now();
  changed_.wait_for(lock, wait, [this, seen] { return outcome_ || (box_ && !box_->answer && box_->id > seen); });
  --waiting_;
  lastSeen_ = Clock::now();
  JobEvent event = EventLocked();
  if (outcome_) delivered_ = true;
  changed_.notify_all();
  return event;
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
  auto job = std::make_shared<EditJob>(id, settings_);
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

JobEvent EditJobs::Wait(EditJob& job, uint64_t seen) {
  // Past the limit a request does not wait, so some workers stay free for
  // answers and page loads.
  const bool may_wait = waiting_.fetch_add(1) < settings_.maxWaiting;
  JobEvent event = job.Wait(may_wait ? settings_.longestWait : std::chrono::milliseconds(0), seen);
  waiting_.fetch_sub(1);
  if (!may_wait && event.body["state"] != "done") event.body["retry_after_ms"] = kRetryAfterMs;
  return event;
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

void EditJobs::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (auto& [id, job] : jobs_) job->Stop();
    threads.swap(threads_);
  }
  // The threads finish the edits already queued (their boxes are answered at
  // once now), then end.
  queued_.notify_all();
  for (std::thread& t : threads) t.join();
}

size_t EditJobs::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropSettledLocked();
  return jobs_.size();
}

}  // namespace tolvik_host
