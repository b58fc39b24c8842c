// The edits that the datasheet server runs, each on a thread of its own, so
// that a hook that waits for a person's answer never holds a thread that
// serves requests. A request watches its edit for the next event, a message
// box to show or the outcome, and is answered when it comes (a long-poll):
// a watch holds a callback, never a thread. One that nothing answers within
// the longest wait is answered "running", and the page asks again. Only the
// page that started an edit knows its random id, so only that page sees its
// boxes and answers them.
//
// A box that gets no answer within the box timeout, or whose page has gone
// (no request watches the edit for longer than the page grace, or the page
// said it leaves), is answered as the host answers with no handler: IDNO for
// a question, IDOK otherwise; the outcome says how ("timeout", "page-gone").
// When the server stops, every box is answered so ("shutdown") and an edit
// still waiting for its stream's lock gives up (Stopping).
//
// EditJobs owns its jobs and waits for their threads in Shutdown; the timer
// it is given must outlive it or stop running its work. All members are
// thread-safe; the callbacks run on whichever thread made the event, with no
// lock of the job held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "edit/box_answerer.h"

namespace tolvik_host {

struct BoxAnswer {
  int answer = 0;
  AnswerSource source = AnswerSource::kPage;
};

struct JobSettings {
  std::chrono::milliseconds boxTimeout{std::chrono::minutes(2)};
  std::chrono::milliseconds pageGrace{std::chrono::seconds(10)};
  std::chrono::milliseconds longestWait{std::chrono::seconds(15)};
  size_t keptOutcomes = 64;  // finished edits kept for late requests
};

// What a request gets: an HTTP status and a JSON body.
struct JobEvent {
  int status = 200;
  nlohmann::json body;
};

// Answers one watching request.
using EventReply = std::function<void(const JobEvent& event)>;
// Runs work once delay has passed (or never, once the server stops); the
// function returned cancels it.
using JobTimer =
    std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> work)>;

class EditJob : public std::enable_shared_from_this<EditJob> {
 public:
  EditJob(std::string id, const JobSettings& settings, JobTimer timer)
      : id_(std::move(id)), settings_(settings), timer_(std::move(timer)) {}
  const std::string& id() const { return id_; }

  // On the edit's thread: shows a box and waits for its answer.
  BoxAnswer Ask(const std::string& text, unsigned type);
  // The outcome (EditJobs calls it when the edit's work returns).
  void Finish(JobEvent outcome);

  // From requests. Watch calls reply once: with the outcome, a waiting box
  // later than box seen, or the state after the longest wait.
  void Watch(uint64_t seen, EventReply reply);
  // Answers box boxId; false when that box is not the one waiting.
  bool Answer(uint64_t boxId, int answer);
  // The page has gone: a waiting box is answered at once, and so is any later one.
  void Abandon();
  // The server stops: the same, answered "shutdown".
  void Stop();
  // Whether the server stops: an edit still waiting for its lock gives up.
  bool Stopping() const { return stopping_.load(); }

  bool Delivered() const;
  bool Finished() const;
  std::chrono::steady_clock::time_point FinishedAt() const;

 private:
  struct Watcher {
    uint64_t id;
    uint64_t seen;
    EventReply reply;
    std::function<void()> cancelTimer;  // its end after the longest wait
  };
  using Event = std::shared_ptr<const JobEvent>;
  using Replies = std::vector<std::pair<EventReply, Event>>;

  Event EventLocked() const;
  bool ReadyLocked(uint64_t seen) const;
  // Takes the watchers that an event now answers, with their events.
  Replies TakeReadyLocked();
  // Answers watcher id "running" if it still waits.
  void Expire(uint64_t id);
  static void Send(Replies& replies);

  const std::string id_;
  const JobSettings settings_;
  const JobTimer timer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // for the edit's thread, waiting for an answer
  uint64_t nextBox_ = 1;
  struct Box {
    uint64_t id;
    std::string text;
    unsigned type;
    std::optional<int> answer;
  };
  std::optional<Box> box_;
  std::vector<Watcher> watchers_;
  uint64_t nextWatcher_ = 1;
  std::chrono::steady_clock::time_point lastSeen_ = std::chrono::steady_clock::now();
  std::optional<AnswerSource> endedBy_;  // once the page or the server has gone
  std::atomic<bool> stopping_{false};
  Event outcome_;
  std::atomic<bool> finished_{false};   // outcome_ is set (read without the mutex)
  std::atomic<bool> delivered_{false};  // a request got the outcome
  std::chrono::steady_clock::time_point finishedAt_;  // written before finished_
};

class EditJobs {
 public:
  EditJobs(JobSettings settings, JobTimer timer) : settings_(settings), timer_(std::move(timer)) {}
  ~EditJobs() { Shutdown(); }

  // Starts work(job) on a thread of its own (an idle one of an earlier edit,
  // or a new one), whose outcome then finishes the job; null once stopping or
  // with kMaxRunning edits running.
  using Work = std::function<JobEvent(EditJob& job)>;
  std::shared_ptr<EditJob> Start(const std::string& id, Work work);
  static constexpr int kMaxRunning = 256;
  std::shared_ptr<EditJob> Find(const std::string& id);

  // Refuses new edits and stops every job (EditJob::Stop); returns at once.
  void StopAll();
  // StopAll, then waits for every edit's thread to end.
  void Shutdown();

 private:
  static bool Expired(const EditJob& job, std::chrono::steady_clock::time_point now);
  // Lets go of the finished edits past their time or their number.
  void DropSettledLocked(std::vector<std::shared_ptr<EditJob>>& dropped);
  void Serve();  // an edit thread: runs queued edits until shut down

  struct Queued {
    std::shared_ptr<EditJob> job;
    Work work;
  };

  const JobSettings settings_;
  const JobTimer timer_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::map<std::string, std::shared_ptr<EditJob>> jobs_;
  std::deque<std::shared_ptr<EditJob>> settled_;  // the finished ones of jobs_, in the order they finished
  std::deque<Queued> queue_;
  std::vector<std::thread> threads_;
  std::atomic<int> queuedCount_{0};  // queue_'s length, for an idle thread that spins first
  std::atomic<int> spinning_{0};  // idle threads looking for an edit before they sleep
  int idle_ = 0;     // threads waiting for an edit, or about to
  int running_ = 0;  // edits queued or running
  bool stopped_ = false;
};

}  // namespace tolvik_host
