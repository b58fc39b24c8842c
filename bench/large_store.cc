/*
 * Builds default property stores of a chosen size and keeps one per size for the whole process. On
 * the first request for a size, a temporary directory is made, the shipped sources are parsed,
 * reordered and cut to that size, generated sets make up the rest, and the host's store builder
 * gets it all as one source text. The directories go when the static cache is destroyed at normal
 * exit.
 */
#include "large_store.h"

#include "tolvik/store_conventions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace tolvik_bench {

namespace {

namespace fs = std::filesystem;

// The parents that the shipped sources define; generated components inherit
// from them in turn, as the shipped ones do.
constexpr const char* kParents[] = {"Liquid at 25 C", "Liquid at 77 F", "Vapor at 300 K",
                                    "Vapor at 540 R", "Solid at 25 C",  "Solid at 77 F"};

// Parent and numbers depend on i alone, so the text is repeatable. For i = 100, 100 % 6 = 4 picks
// "Solid at 25 C" and x is 1.03, giving 2060 kg/m3.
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

constexpr const char* kFirstComponents[] = {"WATER - Default", "NITROGEN - Default"};

bool IsComponent(const hostsdk::DefPropObject& object) { return !hostsdk::ComponentOfSet(object.name).empty(); }

// An object as source text again: value texts "number\nunits" as "number units".
std::string SourceText(const hostsdk::DefPropObject& object) {
  std::string text = "[" + object.name + "]\n";
  if (!object.parent.empty()) text += "inherits = " + object.parent + "\n";
  // Copies each entry, so the replacement leaves the parsed object as it was; a line feed kept in
  // the value would break the entry in two.
  for (auto [slot, value] : object.slots) {
    std::replace(value.begin(), value.end(), '\n', ' ');
    text += slot + " = " + value + "\n";
  }
  return text + "\n";
}

struct TempStore {
  std::string dir;
  std::string error;

  explicit TempStore(int components) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "tolvik-bench-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data())) {
      error = "cannot make a temporary directory";
      return;
    }
    hostsdk::Status status = BuildComponentStore(components, pattern + "/" + tolvik::kDefPropFileName);
    if (!status.ok()) {
      error = status.message();
      fs::remove_all(pattern, ec);
      return;
    }
    // Set only after a successful build, so a non-empty dir marks a finished store, and the
    // destructor removes nothing after a failure.
    dir = pattern;
  }
  ~TempStore() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

}  // namespace

hostsdk::Status BuildComponentStore(int components, const std::string& storePath) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TOLVIK_SOURCE_DIR) / "data" / "defprop")) {
    if (entry.path().extension() == ".defprop") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the choice of components the same
  // from run to run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> paths;
  for (const fs::path& file : files) paths.push_back(file.string());
  std::vector<hostsdk::DefPropObject> shipped;
  hostsdk::Status status = hostsdk::ParseDefPropFiles(paths, &shipped);
  if (!status.ok()) return status;

  // Parents first, then the components in the order that keeps the ones the
  // benchmarks read within any number.
  std::stable_partition(shipped.begin(), shipped.end(), [](const auto& o) { return !IsComponent(o); });
  // Each rotation puts its component ahead of those moved before, so NITROGEN ends up before WATER
  // while the others keep their order.
  for (const char* first : kFirstComponents) {
    auto at = std::find_if(shipped.begin(), shipped.end(), [&](const auto& o) { return o.name == first; });
    auto components_begin = std::find_if(shipped.begin(), shipped.end(), IsComponent);
    if (at != shipped.end()) std::rotate(components_begin, at, at + 1);
  }
  std::string text;
  int count = 0;
  for (const auto& object : shipped) {
    // Parents never reach the count, but skipped components still raise it, so it ends as the
    // number shipped. With 40 shipped and 100 asked for, the loop below generates 60; with 10
    // asked for, none.
    if (IsComponent(object) && count++ >= components) continue;
    text += SourceText(object);
  }
  for (int i = 0; count + i < components; ++i) text += GeneratedComponent(i);
  return hostsdk::BuildDefPropStoreFromSources({{"<components>", std::move(text)}}, storePath);
}

const std::string& ComponentStoreDir(int components, std::string* error) {
  static std::map<int, std::unique_ptr<TempStore>> stores;
  std::unique_ptr<TempStore>& store = stores[components];
  // A failed build is cached too: later calls for that size return the same error and an empty
  // path without trying again.
  if (!store) store = std::make_unique<TempStore>(components);
  if (error) *error = store->error;
  return store->dir;
}

}  // namespace tolvik_bench
