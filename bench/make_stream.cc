// Writes a stream file of a given number of slots for the whole-process
// benchmarks (bench_stream.h says what it holds), saved as tolvik-host saves.
//
//   bench_make_stream SLOTS FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_stream.h"
#include "edit/stream_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SLOTS FILE\n", argv[0]);
    return 2;
  }
  tolvik_host::StreamRecord record;
  record.stream = "S-" + std::string(argv[1]);
  record.slots = tolvik_host::SlotsOf(tolvik_bench::MakeStream(std::strtoul(argv[1], nullptr, 10), "WATER"));
  const tolvik_host::Status status = tolvik_host::SaveStreamFile(argv[2], record);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 1;
  }
  return 0;
}
