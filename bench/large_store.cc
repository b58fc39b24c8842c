#include "large_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "hostsdk/defprop.h"

namespace tolvik_bench {

namespace {

namespace fs = std::filesystem;

// The parents that the shipped sources define; generated components inherit
// from them in turn, as the shipped ones do.
constexpr const char* kParents[] = {"Liquid at 25 C", "Liquid at 77 F", "Vapor at 300 K",
                                    "Vapor at 540 R", "Solid at 25 C",  "Solid at 77 F"};

std::string GeneratedComponent(int i) {
  char text[512];
  const char* parent = kParents[i % std::size(kParents)];
  const double x = 1.0 + (i % 97) / 100.0;
  if (parent[0] == 'L') {
    std::snprintf(text, sizeof text,
                  "[COMPONENT %05d - Default]\ninherits = %s\nLIQUID MASS DENSITY = %.1f kg/m3\n"
                  "LIQUID VISCOSITY = %.3f mPa*s\nLIQUID CONDUCTIVITY = %.3f W/(m*K)\n"
                  "LIQUID SPECIFIC HEAT CAPACITY = %.3f kJ/(kg*K)\nSURFACE TENSION = %.2f mN/m\n\n",
                  i, parent, 700 * x, 0.5 * x, 0.15 * x, 2.0 * x, 20 * x);
  } else if (parent[0] == 'V') {
    std::snprintf(text, sizeof text,
                  "[COMPONENT %05d - Default]\ninherits = %s\nVAPOR MASS DENSITY = %.3f kg/m3\n"
                  "VAPOR VISCOSITY = %.2e Pa*s\nVAPOR CONDUCTIVITY = %.4f W/(m*K)\n"
                  "VAPOR SPECIFIC HEAT CAPACITY = %.3f kJ/(kg*K)\n\n",
                  i, parent, 1.2 * x, 1.8e-5 * x, 0.026 * x, 1.0 * x);
  } else {
    std::snprintf(text, sizeof text, "[COMPONENT %05d - Default]\ninherits = %s\nSOLID MASS DENSITY = %.0f kg/m3\n\n",
                  i, parent, 2000 * x);
  }
  return text;
}

struct LargeStore {
  std::string dir;
  std::string error;

  LargeStore() {
    std::vector<hostsdk::DefPropSource> sources;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(TOLVIK_SOURCE_DIR) / "data" / "defprop")) {
      if (entry.path().extension() == ".defprop") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      sources.push_back({file.string(), text.str()});
    }
    std::vector<hostsdk::DefPropObject> shipped;
    hostsdk::Status status = hostsdk::ParseDefPropSources(sources, &shipped);
    if (!status.ok()) {
      error = status.message();
      return;
    }
    int components = 0;
    for (const auto& object : shipped) {
      if (!hostsdk::ComponentOfSet(object.name).empty()) ++components;
    }
    std::string generated;
    for (int i = 0; components + i < kLargeStoreComponents; ++i) generated += GeneratedComponent(i);
    sources.push_back({"<generated>", std::move(generated)});

    char pattern[] = "/tmp/tolvik-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      error = "cannot make a temporary directory";
      return;
    }
    status = hostsdk::BuildDefPropStoreFromSources(sources, std::string(pattern) + "/DefProp");
    if (!status.ok()) {
      error = status.message();
      fs::remove_all(pattern);
      return;
    }
    dir = pattern;
  }
  ~LargeStore() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

}  // namespace

const std::string& LargeStoreDir(std::string* error) {
  static const LargeStore store;
  if (error) *error = store.error;
  return store.dir;
}

}  // namespace tolvik_bench
