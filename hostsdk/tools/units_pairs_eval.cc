// units_pairs_eval: every ordered pair of a list of units texts converted by
// units_adjust at three values (zero, which shows an offset, and two that
// round), one line each, the results as their bits, so that the udunits2
// build and a build with the pair table can be compared line for line.
//
//   units_pairs_eval TEXTS --write OUT     writes the lines to OUT
//   units_pairs_eval TEXTS --compare FILE  compares them with FILE's; exit 1
//                                          and the differences on any
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/units.h"

namespace {

constexpr double kValues[] = {0.0, 25.0, -3.987};

std::string Bits(double value) {
  if (std::isnan(value)) return "nan";
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[20];
  std::snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Evaluate(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& from : texts) {
    for (const std::string& to : texts) {
      for (double value : kValues) {
        double converted = 0;
        char reason[128] = {};
        const int ok = units_adjust(from.c_str(), to.c_str(), &value, &converted, reason, "", "b");
        lines.push_back(from + "\t" + to + "\t" + Bits(value) + "\t" + std::to_string(ok) + "\t" + Bits(converted) +
                        "\t" + reason);
      }
    }
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "--write") != 0 && std::strcmp(argv[2], "--compare") != 0)) {
    std::cerr << "usage: units_pairs_eval TEXTS --write OUT | --compare FILE\n";
    return 2;
  }
  const std::vector<std::string> texts = Lines(argv[1]);
  if (texts.empty()) {
    std::cerr << "units_pairs_eval: no texts in " << argv[1] << "\n";
    return 2;
  }
  const std::vector<std::string> lines = Evaluate(texts);
  if (std::strcmp(argv[2], "--write") == 0) {
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
    return out.flush() ? 0 : 1;
  }
  const std::vector<std::string> expected = Lines(argv[3]);
  size_t differences = 0;
  for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    const std::string mine = i < lines.size() ? lines[i] : "(none)";
    const std::string theirs = i < expected.size() ? expected[i] : "(none)";
    if (mine == theirs) continue;
    if (++differences <= 20) std::cout << "expected: " << theirs << "\n     got: " << mine << "\n";
  }
  std::cout << lines.size() << " conversions, " << differences << " unlike " << argv[3] << "\n";
  return differences == 0 ? 0 : 1;
}
