// Stream files for the process-level tests: a stream of named empty slots
// written to a file, a slot's value read back, the temporary files that
// saves leave in a directory, and a fixture with a fresh folder for them.
// Header-only helpers; thread-compatible.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace tolvik_test {

// Writes a stream "S-1" of the named slots, all empty, to path; returns path.
inline std::string WriteEmptyStream(const std::string& path, const std::vector<std::string>& names) {
  nlohmann::json slots = nlohmann::json::array();
  for (const std::string& name : names) slots.push_back({{"name", name}, {"value", ""}, {"tag", 0}, {"facets", ""}});
  std::ofstream(path, std::ios::binary) << nlohmann::json{{"stream", "S-1"}, {"slots", slots}}.dump(1);
  return path;
}

// The value text of slot in the stream file at path; "<not JSON>" or
// "<no slot>" when it cannot be had.
inline std::string SlotValueIn(const std::string& path, const std::string& slot) {
  const nlohmann::json doc = nlohmann::json::parse(ReadFile(path), nullptr, false);
  if (doc.is_discarded()) return "<not JSON>";
  for (const nlohmann::json& s : doc["slots"])
    if (s["name"] == slot) return s["value"];
  return "<no slot>";
}

// The names in dir that a save's temporary file has (".NAME.tmp-...").
inline std::vector<std::string> TempFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Options that add env (NAME=VALUE entries) to a child's environment.
inline HostRunOptions WithEnv(std::vector<std::string> env) {
  HostRunOptions options;
  options.env = std::move(env);
  return options;
}

// A test with a fresh folder of its own, removed with its contents.
class StreamFileTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return scratch_.File(name); }
  static std::string Read(const std::string& path) { return ReadFile(path); }
  static std::string Stream(const std::string& path, const std::vector<std::string>& names) {
    return WriteEmptyStream(path, names);
  }
  static std::string ValueOf(const std::string& path, const std::string& slot) { return SlotValueIn(path, slot); }
  static std::vector<std::string> TempFiles(const std::string& dir) { return TempFilesIn(dir); }

  TempDir scratch_;
  const std::string& dir_ = scratch_.path();
};

}  // namespace tolvik_test
