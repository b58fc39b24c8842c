// The stream files that the shipped store gives, held byte for byte: every
// shipped component picked in the sample stream and in two streams of other
// units (SI, metric process units), through the loaded module's PFCUpdate,
// and every slot of the stream afterwards (all that its file holds) compared
// with the golden files beside this test (pfc_goldens/*.golden). A change of the units service, the store
// or the hook that moves any figure of these files fails here.
//
// Regenerate with scripts/pfc_goldens.sh [COMPONENT ...] after a deliberate
// change (a corrected figure): it rewrites the named components' sections,
// or all of them, from the current build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/report_core.h"
#include "hostsdk/defprop.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/stream.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;

const std::string kGoldenDir = std::string(TOLVIK_SOURCE_DIR) + "/tests/data/pfc_goldens";
constexpr const char* kComponentSlot = "PRIMARY FLUID COMPONENT";

struct StreamCase {
  const char* golden;  // file name in kGoldenDir
  std::string path;    // the stream before the pick
};

const StreamCase kStreams[] = {
    {"sample-stream.golden", std::string(TOLVIK_SOURCE_DIR) + "/data/streams/sample-stream.json"},
    {"si-stream.golden", kGoldenDir + "/si-stream.json"},
    {"metric-stream.golden", kGoldenDir + "/metric-stream.json"},
};

std::vector<std::string> ShippedComponents() {
  std::vector<hostsdk::DefPropEntry> entries;
  const hostsdk::Status status = hostsdk::ListDefPropObjects(std::string(TOLVIK_CACHE_DIR) + "/DefProp", &entries);
  EXPECT_TRUE(status.ok()) << status.message();
  std::vector<std::string> components;
  for (const hostsdk::DefPropEntry& e : entries) {
    if (!e.component.empty()) components.push_back(e.component);
  }
  return components;
}

// The component picked as `tolvik-host set` picks it (the text typed, tag 0,
// marked the user's: the stream's component slot is empty and unmarked), then
// PFCUpdate; the section is the hook's result, the stream's name and its
// slots.
std::string PickSection(const Json& before, const std::string& component) {
  hostsdk::Stream stream;
  for (const Json& slot : before.at("slots")) {
    const std::string name = slot.at("name").get<std::string>();
    if (name == kComponentSlot) {
      stream.Add(name.c_str(), component.c_str(), 0, "Loc=2000");
    } else {
      stream.Add(name.c_str(), slot.at("value").get<std::string>().c_str(), slot.at("tag").get<uint64_t>(),
                 slot.at("facets").get<std::string>().c_str());
    }
  }
  CGReportCore core(1);
  const int result = tolvik_test::LoadModule().PFCUpdate(&stream.names, &stream.values, &stream.facets,
                                                         kComponentSlot, &core);
  // One line a slot, [name, value, tag, facets] as the stream file holds
  // them, so that a changed figure shows as its own line in a diff.
  std::string text = "PFCUpdate " + std::to_string(result) + "\n" + Json(before.at("stream")).dump() + "\n";
  for (uint32_t i = 0; i < stream.names.GetLength(); ++i) {
    uint64_t tag = 0;
    std::string value = stream.values.GetTextAt(i, &tag);
    text += Json::array({stream.names.GetTextAt(i), value, tag, stream.facets.GetTextAt(i)}).dump() + "\n";
  }
  return text;
}

// A golden file: "== COMPONENT" lines, each followed by its section.
std::map<std::string, std::string> ReadGolden(const std::string& path) {
  std::map<std::string, std::string> sections;
  std::istringstream in(tolvik_test::ReadFile(path));
  std::string line, *current = nullptr;
  while (std::getline(in, line)) {
    if (line.starts_with("== ")) {
      current = &sections[line.substr(3)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return sections;
}

std::string GoldenText(const std::map<std::string, std::string>& sections, const std::vector<std::string>& order) {
  std::string text;
  for (const std::string& component : order) {
    auto found = sections.find(component);
    if (found != sections.end()) text += "== " + component + "\n" + found->second;
  }
  return text;
}

// TOLVIK_WRITE_PFC_GOLDENS: "*" for every component, or names separated by
// ";": those sections are written from this build instead of compared.
std::set<std::string> ComponentsToWrite(bool* all) {
  const char* env = std::getenv("TOLVIK_WRITE_PFC_GOLDENS");
  *all = env != nullptr && std::string(env) == "*";
  std::set<std::string> names;
  if (env == nullptr || *all) return names;
  std::istringstream in(env);
  for (std::string name; std::getline(in, name, ';');) {
    if (!name.empty()) names.insert(name);
  }
  return names;
}

TEST(PfcGoldens, EveryShippedComponentFillsTheStreamsAsBefore) {
  hostsdk::SetInstallDir("SystemCacheDir", TOLVIK_CACHE_DIR);
  const std::vector<std::string> components = ShippedComponents();
  ASSERT_GE(components.size(), 80u);
  bool writeAll = false;
  const std::set<std::string> toWrite = ComponentsToWrite(&writeAll);
  for (const std::string& name : toWrite) {
    EXPECT_NE(std::find(components.begin(), components.end(), name), components.end()) << "no component " << name;
  }
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.golden);
    const Json before = Json::parse(tolvik_test::ReadFile(c.path));
    const std::string goldenPath = kGoldenDir + "/" + c.golden;
    std::map<std::string, std::string> golden = writeAll ? std::map<std::string, std::string>{} : ReadGolden(goldenPath);
    bool changed = false;
    for (const std::string& component : components) {
      const std::string section = PickSection(before, component);
      if (writeAll || toWrite.count(component)) {
        changed |= golden[component] != section;
        golden[component] = section;
      } else {
        ASSERT_TRUE(golden.count(component)) << component << " has no golden section: regenerate it";
        EXPECT_EQ(section, golden[component]) << component;
      }
    }
    if (!writeAll && toWrite.empty()) {
      EXPECT_EQ(golden.size(), components.size()) << "the golden file has sections of components not shipped";
    } else {
      tolvik_test::WriteFile(goldenPath, GoldenText(golden, components));
      std::printf("%s %s\n", changed ? "rewrote" : "unchanged:", goldenPath.c_str());
    }
  }
  hostsdk::SetInstallDir("SystemCacheDir", nullptr);
}

}  // namespace
