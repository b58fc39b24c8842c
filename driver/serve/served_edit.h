// One edit of a served stream, through the host's one edit path, as
// `tolvik-host set` makes it: under the stream's lock (the one file lock that
// every editor takes, this server's other edits included), load, check that
// the file is still the version that the page loaded (by content), store the
// value as the person's own, call the slot's hook with its message boxes
// answered by the page, save; or convert the slot's units. A value refused
// because it held its units is answered with the entry meant ("meant"). The answer is the object that
// `tolvik-host --json set` prints, with the file's new version; a refusal is
// answered with the HTTP status of its kind (view/status_mapping.h), a
// conflict with the current stream, a save that failed after the hook with
// the outcome. Stateless apart from the context, which the caller owns;
// thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "edit/host_context.h"
#include "edit/hook_module.h"
#include "edit/os_files.h"
#include "edit/stream_record.h"
#include "serve/edit_jobs.h"
#include "serve/served_folder.h"

namespace tolvik_host {

struct ServedEditContext {
  const HookModule* module = nullptr;
  const HostSettings* settings = nullptr;
  std::chrono::milliseconds lockWait{std::chrono::seconds(5)};
};

struct ServedEditRequest {
  std::string name;      // the stream file's name in the folder, as asked for
  std::string path;      // the file that it leads to, which messages and the outcome name
  std::string fileName;  // that file's name in folder
  const os::Folder* folder = nullptr;  // the folder held, in which the edit opens fileName, never through a link
  std::string slot;
  std::string value;
  std::optional<std::string> units;
  std::string version;  // the version the page shows; empty: no check
  bool trace = false;
  bool raw = false;      // the texts stored as given (EditRequest::raw)
  bool convert = false;  // convert slot's number into units (value unused), calling no hook
  std::string origin = "API";  // as the history records it: "page" when the page said so
};

using BoxAsker = std::function<BoxAnswer(const std::string& text, unsigned type)>;

// The note that an edit waiting for a person leaves on its stream's lock.
extern const char kQuestionWaitingNote[];

// stopping tells whether the server stops: an edit still waiting for its
// stream's lock then gives up, unsaved, and says so in abandoned.
JobEvent RunServedEdit(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask,
                       const std::function<bool()>& stopping, bool& abandoned);

// A pasted block of cells (edit/paste.h) into request.slot and the slots
// after it, through the same road, each row an edit with its boxes asked
// through ask; request.value holds the cells. Answered with every row's
// outcome, or, at the first refusal, its kind's status, the row and slot
// that stopped it ("row", "slot") and the outcomes of the rows saved before.
JobEvent RunServedPaste(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask,
                        const std::function<bool()>& stopping);

// A stream as the page shows it: the stream's JSON with the file's name, the
// version and the stream's status (edit/stream_status.h).
nlohmann::json StreamView(const std::string& name, const StreamRecord& record);

// The stream file that a request's path names. The name is part of the
// request: one that names no stream file of the folder is a bad request
// (400); missing and denied are answered by their kind.
JobEvent NameRefusal(const Status& status);

// The view of the stream file called name in folder, read through the opening
// of the file checked (info, when given, receives the file's status as read),
// or its refusal.
JobEvent ReadStreamView(const ServedFolder& folder, const std::string& name, os::FileInfo* info = nullptr);

}  // namespace tolvik_host
