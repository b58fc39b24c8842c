// What the stream lock costs an edit, and what serializing edits costs many
// editors of one file.
//
//   BM_StreamEdit/locked, /unlocked: one edit as tolvik-host makes it, in this
//     process: load the sample stream, edit "LIQUID MASS FLOW" (alternating
//     between two values, so that every save writes a changed file), call
//     LiqMassFlowUpdate, save; /locked also takes the stream's lock first (the
//     file checks, the lock, the sweep for leftover temporary files), loads
//     and saves the file that the lock's checks found, as the edit path does,
//     and releases the lock after the save. Both make the same changes
//     (checked at start). BM_StreamEditInTurns: the two taking turns, each
//     timed alone, their medians and ratio as counters. BM_StreamLockAlone:
//     the lock taken and released (with the checks, the opening of the
//     stream and its temporary file), nothing else.
//   BM_EightEditors/parallel, /serial: 8 editors on one stream file, each
//     running `tolvik-host set` 20 times on a slot of its own: all at once
//     (the lock serializes them), or one editor after another. Every run must
//     exit 0 and every editor's last edit be in the file.
//
// The streams live on /dev/shm when it exists: on a memory file system fsync
// costs nothing, so the lock's cost is not hidden behind the disk's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_stream.h"
#include "host/report_core.h"
#include "edit/slot_edit.h"
#include "edit/stream_file.h"
#include "edit/stream_lock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvik_host;

// A private directory on the memory file system, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string()) +
                          "/tolvik-bench-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void CopySample(const std::string& to) {
  fs::copy_file(TOLVIK_SOURCE_DIR "/data/streams/sample-stream.json", to, fs::copy_options::overwrite_existing);
}

// One edit; false when any step fails.
bool EditOnce(const std::string& path, const char* liquidFlow, bool locked) {
  StreamLock lock;
  LockedStreamFile file;
  LockedStreamFile* checked = locked ? &file : nullptr;
  if (locked && !LockStreamForEdit(path, "stream_edit_bench", StreamLockOptions{}, lock, file).ok()) return false;
  StreamRecord record;
  if (!LoadStreamFile(path, record, checked).ok()) return false;
  hostsdk::Stream stream;
  ToHostStream(record, stream);
  SlotChange change;
  if (!EditSlot(stream, "LIQUID MASS FLOW", liquidFlow, std::nullopt, change).ok()) return false;
  CGReportCore core(1);
  if (tolvik_bench::Host().LiqMassFlowUpdate(&stream.names, &stream.values, &stream.facets, "LIQUID MASS FLOW",
                                             &core) != 1)
    return false;
  record.slots = SlotsOf(stream);
  return SaveStreamFile(path, record, checked).ok();
}

const char* const kFlows[2] = {"1200", "1300"};

void BM_StreamEdit(benchmark::State& state, bool locked) {
  ScratchDir dir;
  if (!dir.ok()) return state.SkipWithError("cannot create a directory on /dev/shm");
  // The locked and the unlocked edit make the same file from the same start.
  const std::string a = dir.File("a.json"), b = dir.File("b.json");
  CopySample(a);
  CopySample(b);
  if (!EditOnce(a, kFlows[0], true) || !EditOnce(b, kFlows[0], false) || ReadAll(a) != ReadAll(b))
    return state.SkipWithError("the locked and the unlocked edit differ");

  const std::string path = dir.File("s.json");
  CopySample(path);
  int n = 0;
  for (auto _ : state)
    if (!EditOnce(path, kFlows[++n & 1], locked)) return state.SkipWithError("an edit failed");
}
// The difference is a few system calls in some 60 to 100 us of work, so each
// runs 21 short times, interleaved with the other at random (see main), and
// counts by its median: a machine busy with other work then shifts both alike.
BENCHMARK_CAPTURE(BM_StreamEdit, locked, true)->Name("BM_StreamEdit/locked")->Repetitions(21)->MinTime(0.1);
BENCHMARK_CAPTURE(BM_StreamEdit, unlocked, false)->Name("BM_StreamEdit/unlocked")->Repetitions(21)->MinTime(0.1);

// The locked and the unlocked edit taking turns, one of each per iteration
// on two files of the same content, each timed alone: on a machine whose
// speed changes from one second to the next (other work, a virtual machine's
// neighbours), both see the same conditions. The counters are the medians of
// each kind of edit and their ratio.
void BM_StreamEditInTurns(benchmark::State& state) {
  ScratchDir dir;
  if (!dir.ok()) return state.SkipWithError("cannot create a directory on /dev/shm");
  const std::string lockedPath = dir.File("l.json"), unlockedPath = dir.File("u.json");
  CopySample(lockedPath);
  CopySample(unlockedPath);
  using Clock = std::chrono::steady_clock;
  std::vector<double> locked, unlocked;
  int n = 0;
  for (auto _ : state) {
    const char* flow = kFlows[++n & 1];
    const auto t0 = Clock::now();
    const bool a = EditOnce(lockedPath, flow, true);
    const auto t1 = Clock::now();
    const bool b = EditOnce(unlockedPath, flow, false);
    const auto t2 = Clock::now();
    if (!a || !b) return state.SkipWithError("an edit failed");
    locked.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    unlocked.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  if (ReadAll(lockedPath) != ReadAll(unlockedPath)) return state.SkipWithError("the locked and the unlocked edit differ");
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double l = median(locked), u = median(unlocked);
  state.counters["locked_us"] = l;
  state.counters["unlocked_us"] = u;
  state.counters["ratio"] = l / u;
}
BENCHMARK(BM_StreamEditInTurns)->Repetitions(5)->MinTime(0.5);

// The lock alone, as an edit takes it: the file checks, the lock, its mark
// and note, the release.
void BM_StreamLockAlone(benchmark::State& state) {
  ScratchDir dir;
  if (!dir.ok()) return state.SkipWithError("cannot create a directory on /dev/shm");
  const std::string path = dir.File("s.json");
  CopySample(path);
  for (auto _ : state) {
    StreamLock lock;
    LockedStreamFile file;
    if (!LockStreamForEdit(path, "stream_edit_bench", StreamLockOptions{}, lock, file).ok())
      return state.SkipWithError("cannot lock");
  }
}
BENCHMARK(BM_StreamLockAlone)->Repetitions(5);

constexpr int kEditors = 8;
constexpr int kEditsEach = 20;

// Runs tolvik-host with args, its output discarded; its exit status.
int RunHost(const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(TOLVIK_HOST_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  static char wait[] = "TOLVIK_LOCK_WAIT=600";
  std::vector<char*> envp = {wait};
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteEditorsStream(const std::string& path) {
  nlohmann::json slots = nlohmann::json::array();
  for (int p = 0; p < kEditors; ++p)
    slots.push_back({{"name", "EDITOR " + std::to_string(p)}, {"value", ""}, {"tag", 0}, {"facets", ""}});
  std::ofstream(path, std::ios::binary) << nlohmann::json{{"stream", "S-1"}, {"slots", slots}}.dump(1);
}

// One editor's 20 runs; false when one fails.
bool Editor(const std::string& path, int p) {
  bool ok = true;
  for (int r = 0; r < kEditsEach; ++r)
    ok &= RunHost({"set", path, "EDITOR " + std::to_string(p), "edit " + std::to_string(r)}) == 0;
  return ok;
}

// Every editor's last edit is in the file.
bool AllLastEdits(const std::string& path) {
  StreamRecord record;
  if (!LoadStreamFile(path, record).ok() || record.slots.size() != kEditors) return false;
  for (const SlotRecord& slot : record.slots)
    if (slot.value != "edit " + std::to_string(kEditsEach - 1)) return false;
  return true;
}

void BM_EightEditors(benchmark::State& state, bool parallel) {
  ScratchDir dir;
  if (!dir.ok()) return state.SkipWithError("cannot create a directory on /dev/shm");
  const std::string path = dir.File("s.json");
  for (auto _ : state) {
    state.PauseTiming();
    WriteEditorsStream(path);
    state.ResumeTiming();
    bool ok[kEditors] = {};
    if (parallel) {
      std::vector<std::thread> editors;
      for (int p = 0; p < kEditors; ++p) editors.emplace_back([&, p] { ok[p] = Editor(path, p); });
      for (auto& e : editors) e.join();
    } else {
      for (int p = 0; p < kEditors; ++p) ok[p] = Editor(path, p);
    }
    state.PauseTiming();
    for (bool good : ok)
      if (!good) return state.SkipWithError("a run of tolvik-host failed");
    if (!AllLastEdits(path)) return state.SkipWithError("an edit was lost");
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_EightEditors, parallel, true)
    ->Name("BM_EightEditors/parallel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_EightEditors, serial, false)
    ->Name("BM_EightEditors/serial")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);  // options given later still win
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
