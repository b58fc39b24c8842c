// One edit of a served stream, through the host's one edit path, as
// `tolvik-host set` makes it: under the stream's lock, load, check that the
// file is still the version that the page loaded (by content), store the
// value as the person's own, call the slot's hook with its message boxes
// answered by the caller, save. The outcome is the object that
// `tolvik-host --json set` prints, with the file's new version.
// Stateless apart from the context, which the caller owns; thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "edit_jobs.h"
#include "hook_module.h"
#include "stream_file.h"
#include "stream_locks.h"

namespace tolvik_host {

struct ServedEditContext {
  const HookModule* module = nullptr;
  const HostOptions* options = nullptr;
  StreamLocks* locks = nullptr;
  std::chrono::milliseconds lockWait{std::chrono::seconds(5)};
};

struct ServedEditRequest {
  std::string name;  // the stream file's name in the folder
  std::string path;
  std::string slot;
  std::string value;
  std::optional<std::string> units;
  std::string version;  // the version the page shows; empty: no check
  bool trace = false;
};

using BoxAsker = std::function<BoxAnswer(const std::string& text, unsigned type)>;

// The note that an edit waiting for a person leaves on its stream's lock.
extern const char kQuestionWaitingNote[];

JobEvent RunServedEdit(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask);

// The content version of a stream: a hash of its name and every slot's name,
// value text, tag and facet blob, as hexadecimal.
std::string StreamVersion(const StreamRecord& record);

// A stream as the page shows it: the slots with their units and markers split
// out, the file's name and the version.
nlohmann::json StreamView(const std::string& name, const StreamRecord& record);

}  // namespace tolvik_host
