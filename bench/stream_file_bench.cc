// A stream file loaded and saved as tolvik-host does it (LoadStreamFile, then
// SaveStreamFile) against the floor: the same file read whole, nlohmann's
// document parse and pretty dump, and the same temporary file, sync and
// rename. Both run on a memory file system (/dev/shm, else the temporary
// directory), so that the sync does not hide what the text work costs. Before
// the timing, the bench checks that both write the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_stream.h"
#include "edit/stream_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A directory on a memory file system, removed at exit.
const std::string& BenchDir() {
  static const tolvik_bench::TempDir dir("tolvik-bench-", /*onMemory=*/true);
  return dir.path();
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// The floor's save: the file operations of an atomic save (a temporary file
// beside the target with the target's mode, written, synced, renamed into
// place, and the directory synced), so that only the text work differs.
bool WriteAtomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st;
  bool written = ::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) == 0 &&
                 ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written && ::rename(temp.c_str(), path.c_str()) == 0;
  const int dir = ::open(BenchDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return written;
}

bool NlohmannLoadAndSave(const std::string& path) {
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(ReadWhole(path), nullptr, false);
  if (doc.is_discarded()) return false;
  return WriteAtomically(path, doc.dump(2) + "\n");
}

bool HostLoadAndSave(const std::string& path) {
  tolvik_host::StreamRecord record;
  return tolvik_host::LoadStreamFile(path, record).ok() && tolvik_host::SaveStreamFile(path, record).ok();
}

// A stream file of the given size, as tolvik-host saved it.
std::string MakeFile(size_t slots, const char* name) {
  tolvik_host::StreamRecord record;
  record.stream = "S-100";
  record.slots = tolvik_host::SlotsOf(slots == 0 ? tolvik_bench::SampleStream() : tolvik_bench::MakeStream(slots, "WATER"));
  const std::string path = BenchDir() + "/" + name;
  if (!tolvik_host::SaveStreamFile(path, record).ok()) return "";
  return path;
}

// Both ways must leave the file holding the same bytes.
bool SameOutput(const std::string& path) {
  const std::string before = ReadWhole(path);
  if (!NlohmannLoadAndSave(path)) return false;
  const std::string floor = ReadWhole(path);
  if (!HostLoadAndSave(path)) return false;
  return floor == before && ReadWhole(path) == floor;
}

void BM_StreamFile(benchmark::State& state, bool host) {
  const size_t slots = static_cast<size_t>(state.range(0));
  const std::string path = MakeFile(slots, host ? "host.json" : "floor.json");
  if (path.empty() || !SameOutput(path)) return state.SkipWithError("the two ways do not save the same text");
  for (auto _ : state) {
    if (!(host ? HostLoadAndSave(path) : NlohmannLoadAndSave(path))) {
      state.SkipWithError("load or save failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

// 0 is the shipped sample stream.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {0, 1000, 100000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_StreamFile, host, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_StreamFile, nlohmann, false)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
