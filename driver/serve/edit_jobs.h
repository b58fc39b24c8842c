// The edits that the datasheet server runs, each on a thread of its own, so
// that a hook that waits for a person's answer never holds one of the HTTP
// workers. A request waits (a bounded time) for the next event of its edit:
// a message box to show or the outcome. Only the page that started an edit
// knows its random id, so only that page sees its boxes and answers them.
//
// A box that gets no answer within the box timeout, or whose page has gone
// (no request waits for the edit for longer than the page grace, or the page
// said it leaves), is answered as the host answers with no handler: IDNO for
// a question, IDOK otherwise; the outcome says how ("timeout", "page-gone").
// At most a fixed number of requests wait at once; beyond that a request is
// answered at once with "running", so that waiting requests can never take
// every HTTP worker and keep an answer from getting through.
//
// EditJobs owns its jobs and waits for their threads in Shutdown. All members
// are thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <thread>
#include <vector>
#include <optional>
#include <string>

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
  int maxWaiting = 6;  // requests waiting at once; keep below the HTTP workers
  size_t keptOutcomes = 64;  // finished edits kept for late requests
};

// What a request gets: an HTTP status and a JSON body.
struct JobEvent {
  int status = 200;
  nlohmann::json body;
};

class EditJob {
 public:
  EditJob(std::string id, const JobSettings& settings) : id_(std::move(id)), settings_(settings) {}
  const std::string& id() const { return id_; }

  // On the edit's thread: shows a box and waits for its answer.
  BoxAnswer Ask(const std::string& text, unsigned type);
  // On the edit's thread: the outcome.
  void Finish(int status, nlohmann::json body);

  // From requests. Wait returns the outcome, a waiting box later than box
  // seen, or the state after at most wait.
  JobEvent Wait(std::chrono::milliseconds wait, uint64_t seen = 0);
  // Answers box boxId; false when that box is not the one waiting.
  bool Answer(uint64_t boxId, int answer);
  // The page has gone: a waiting box is answered at once, and so is any later one.
  void Abandon();
  // The server stops: the same, answered "shutdown".
  void Stop();

  bool Delivered() const;
  bool Finished() const;
  std::chrono::steady_clock::time_point FinishedAt() const;

 private:
  JobEvent EventLocked() const;

  const std::string id_;
  const JobSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<uint64_t> events_{0};  // counts boxes shown and the outcome, for a waiter that spins first
  uint64_t nextBox_ = 1;
  struct Box {
    uint64_t id;
    std::string text;
    unsigned type;
    std::optional<int> answer;
  };
  std::optional<Box> box_;
  int waiting_ = 0;
  std::chrono::steady_clock::time_point lastSeen_ = std::chrono::steady_clock::now();
  std::optional<AnswerSource> endedBy_;  // once the page or the server has gone
  std::optional<JobEvent> outcome_;
  bool delivered_ = false;
  std::chrono::steady_clock::time_point finishedAt_;
};

class EditJobs {
 public:
  explicit EditJobs(JobSettings settings) : settings_(settings) {}
  ~EditJobs() { Shutdown(); }

  // Starts work(job) on a thread of its own (an idle one of an earlier edit,
  // or a new one); null once shut down or with kMaxRunning edits running.
  std::shared_ptr<EditJob> Start(const std::string& id, std::function<void(EditJob&)> work);
  static constexpr int kMaxRunning = 256;
  std::shared_ptr<EditJob> Find(const std::string& id);

  // Waits for job's next event, counting against maxWaiting.
  JobEvent Wait(EditJob& job, uint64_t seen = 0);

  // Answers every waiting box "shutdown", refuses new edits and waits for
  // every edit's thread to end.
  void Shutdown();

  size_t Count();

 private:
  void DropSettledLocked();
  void Serve();  // an edit thread: runs queued edits until shut down

  struct Queued {
    std::shared_ptr<EditJob> job;
    std::function<void(EditJob&)> work;
  };

  const JobSettings settings_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::map<std::string, std::shared_ptr<EditJob>> jobs_;
  std::deque<Queued> queue_;
  std::vector<std::thread> threads_;
  std::atomic<int> queuedCount_{0};  // queue_'s length, for an idle thread that spins first
  int idle_ = 0;     // threads waiting for an edit
  int running_ = 0;  // edits queued or running
  bool stopped_ = false;
  std::atomic<int> waiting_{0};
};

}  // namespace tolvik_host
