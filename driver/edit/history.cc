#include "edit/history.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "edit/side_files.h"
#include "hostsdk/atomic_file.h"

namespace tolvik_host {
namespace {

using Json = nlohmann::ordered_json;

std::string RandomId() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

std::string UtcNow() {
  // The calendar of the system clock, which counts UTC: the same on every
  // system, and no C library state.
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss time{now - today};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

Json SlotState(const std::optional<SlotRecord>& slot) {
  if (!slot) return nullptr;
  return Json{{"value", slot->value}, {"tag", slot->tag}, {"facets", slot->facets}};
}

// A number of an entry: a whole number within the range asked for, or the
// line is no entry (a fraction or an out-of-range number is never cast).
template <class Number>
Number WholeNumber(const Json& j) {
  if (j.is_number_unsigned()) {
    const uint64_t n = j.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<Number>::max())) return static_cast<Number>(n);
  } else if (j.is_number_integer() && std::numeric_limits<Number>::is_signed) {
    const int64_t n = j.get<int64_t>();
    if (n >= static_cast<int64_t>(std::numeric_limits<Number>::min()) &&
        n <= static_cast<int64_t>(std::numeric_limits<Number>::max()))
      return static_cast<Number>(n);
  }
  throw std::invalid_argument("not a whole number in range");
}

// A slot's texts as the history holds them; a text that no stream may hold
// (a NUL, which JSON can carry) makes the line no entry, so that no undo
// writes it back.
std::optional<SlotRecord> SlotStateOf(const Json& j, const std::string& name) {
  if (!j.is_object()) return std::nullopt;
  SlotRecord slot;
  slot.name = name;
  slot.value = j.at("value").get<std::string>();
  slot.tag = WholeNumber<uint64_t>(j.at("tag"));
  slot.facets = j.at("facets").get<std::string>();
  for (const std::string* text : {&slot.name, &slot.value, &slot.facets})
    if (text->find('\0') != std::string::npos) throw std::invalid_argument("a NUL in a slot's text");
  return slot;
}

std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> OptionalText(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string FolderOf(const std::string& shownAs) {
  const size_t slash = shownAs.rfind('/');
  return slash == std::string::npos ? std::string() : shownAs.substr(0, slash + 1);
}

std::string BaseOf(const std::string& shownAs) {
  const size_t slash = shownAs.rfind('/');
  return slash == std::string::npos ? shownAs : shownAs.substr(slash + 1);
}

// What the history file must be for this edit to write it.
Status CheckHistoryStatus(const os::FileInfo& info, const os::FileInfo& stream, const std::string& shown) {
  const auto refused = [&shown](const std::string& why) {
    return Status::InvalidInput(shown + ": cannot keep the stream's history: " + why + "; nothing was changed");
  };
  if (info.kind != os::FileKind::kRegular)
    return refused(std::string("it is not a regular file (") + os::KindName(info.kind) + ")");
  if (info.links != 1) return refused("it has " + std::to_string(info.links) + " hard links");
  if (info.owner != stream.owner) return refused("it belongs to another user than the stream");
  return Status::Ok();
}

// The history's lines, read whole from its opening in folder.
Status ReadLines(const os::Folder& folder, const std::string& file, const std::string& shown, std::string& text,
                 bool& exists) {
  exists = false;
  os::InputFile input;
  Status s = input.OpenIn(folder, file);
  if (!s.ok()) return s.code() == StatusCode::kNotFound ? Status::Ok() : s.Prefixed(shown + ": cannot read: ");
  os::FileInfo info;
  if (!(s = input.Info(info)).ok()) return s.Prefixed(shown + ": cannot read: ");
  if (info.kind != os::FileKind::kRegular)
    return Status::InvalidInput(shown + ": not a regular file (" + os::KindName(info.kind) + ")");
  exists = true;
  bool over = false;
  // A history is at most kMaxHistoryBytes long, unless a person made it longer.
  if (!(s = input.ReadAll(4 * kMaxHistoryBytes, text, over)).ok()) return s.Prefixed(shown + ": cannot read: ");
  if (over) return Status::InvalidInput(shown + ": longer than a stream's history may be");
  return Status::Ok();
}

// The newest whole lines of text that fit in budget bytes, oldest first.
std::string NewestLines(const std::string& text, uint64_t budget) {
  size_t start = text.size();
  // Past a torn last line (no line feed), which is dropped.
  size_t end = text.rfind('\n');
  if (end == std::string::npos) return "";
  start = end + 1;
  while (start > 0) {
    const size_t previous = start >= 2 ? text.rfind('\n', start - 2) : std::string::npos;
    const size_t lineStart = previous == std::string::npos ? 0 : previous + 1;
    if (end + 1 - lineStart > budget) break;
    start = lineStart;
  }
  return text.substr(start, end + 1 - start);
}

}  // namespace

std::string HistoryShownAs(const std::string& shownAs) {
  return FolderOf(shownAs) + HistoryFileName(BaseOf(shownAs));
}

HistoryEntry NewHistoryEntry(const std::string& origin, const std::string& command) {
  HistoryEntry entry;
  entry.id = RandomId();
  entry.time = UtcNow();
  entry.origin = origin;
  entry.user = os::EffectiveUserName();
  entry.command = command;
  return entry;
}

HistoryHook HistoryHookOf(const HookReport& report) {
  HistoryHook hook{report.hook, report.slotName, report.result, {}};
  for (const ShownBox& box : report.boxes)
    hook.boxes.push_back({box.text, box.type, box.answer, AnswerSourceKey(box.source)});
  return hook;
}

std::string HistoryLine(const HistoryEntry& entry) {
  Json j = {{"id", entry.id},     {"time", entry.time},       {"origin", entry.origin},
            {"user", entry.user}, {"command", entry.command}};
  if (entry.slot) j["slot"] = *entry.slot;
  if (entry.value) j["value"] = *entry.value;
  if (entry.units) j["units"] = *entry.units;
  if (!entry.from.empty()) j["from"] = entry.from;
  if (!entry.undoes.empty()) j["undoes"] = entry.undoes;
  if (entry.hook) {
    Json boxes = Json::array();
    for (const HistoryBox& box : entry.hook->boxes)
      boxes.push_back({{"text", box.text}, {"type", box.type}, {"answer", box.answer}, {"answered_by", box.answeredBy}});
    j["hook"] = {{"name", entry.hook->name},
                 {"slot_name", entry.hook->slotName},
                 {"result", entry.hook->result},
                 {"boxes", std::move(boxes)}};
  }
  Json slots = Json::array();
  for (const SlotChange& change : entry.slots) {
    const std::string& name = change.after ? change.after->name : change.before ? change.before->name : "";
    slots.push_back({{"index", change.index},
                     {"name", name},
                     {"before", SlotState(change.before)},
                     {"after", SlotState(change.after)}});
  }
  j["slots"] = std::move(slots);
  j["version"] = entry.version;
  // Stray bytes cannot reach here (every text was checked as UTF-8), but a
  // line is never refused for them.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ParseHistoryLine(const std::string& line, HistoryEntry& entry) {
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  try {
    entry = HistoryEntry();
    entry.id = Text(j, "id");
    entry.time = Text(j, "time");
    entry.origin = Text(j, "origin");
    entry.user = Text(j, "user");
    entry.command = Text(j, "command");
    entry.slot = OptionalText(j, "slot");
    entry.value = OptionalText(j, "value");
    entry.units = OptionalText(j, "units");
    entry.from = Text(j, "from");
    entry.undoes = Text(j, "undoes");
    entry.version = Text(j, "version");
    if (auto hook = j.find("hook"); hook != j.end() && hook->is_object()) {
      HistoryHook h;
      h.name = Text(*hook, "name");
      h.slotName = Text(*hook, "slot_name");
      h.result = WholeNumber<int>(hook->at("result"));
      for (const Json& box : hook->at("boxes"))
        h.boxes.push_back({Text(box, "text"), WholeNumber<unsigned>(box.at("type")), WholeNumber<int>(box.at("answer")),
                           Text(box, "answered_by")});
      entry.hook = std::move(h);
    }
    for (const Json& slot : j.at("slots")) {
      SlotChange change;
      change.index = WholeNumber<uint32_t>(slot.at("index"));
      const std::string name = Text(slot, "name");
      change.before = SlotStateOf(slot.at("before"), name);
      change.after = SlotStateOf(slot.at("after"), name);
      entry.slots.push_back(std::move(change));
    }
  } catch (const Json::exception&) {
    return false;
  } catch (const std::invalid_argument&) {
    return false;
  }
  return !entry.id.empty();
}

Status CheckHistoryFile(const os::Folder& folder, const std::string& name, const os::FileInfo& stream,
                        const std::string& shownAs) {
  os::FileInfo info;
  const Status s = folder.InfoOf(HistoryFileName(name), info);
  if (s.code() == StatusCode::kNotFound) return Status::Ok();
  const std::string shown = HistoryShownAs(shownAs);
  if (!s.ok()) return s.Prefixed(shown + ": cannot keep the stream's history: ");
  return CheckHistoryStatus(info, stream, shown);
}

Status AppendHistory(const os::Folder& folder, const std::string& name, const os::FileInfo& stream,
                     const HistoryEntry& entry, const std::string& shownAs) {
  const std::string file = HistoryFileName(name);
  const std::string shown = HistoryShownAs(shownAs);
  const std::string line = HistoryLine(entry) + "\n";
  os::AppendFile history;
  Status s = history.Open(folder, file, stream.owner, stream.group);
  if (!s.ok()) return s.Prefixed(shown + ": cannot write: ");
  os::FileInfo info;
  if (!(s = history.Info(info)).ok()) return s.Prefixed(shown + ": cannot write: ");
  if (!(s = CheckHistoryStatus(info, stream, shown)).ok()) return s;
  if ((info.mode & 07777) != 0600 && !(s = history.RestrictToOwner()).ok())
    return s.Prefixed(shown + ": cannot make it private: ");
  if (info.size + line.size() <= kMaxHistoryBytes) {
    // A line that a killed write left without its end is closed first, so
    // that it stays a line of its own (skipped on reading).
    const std::optional<char> last = history.LastByte();
    s = history.Append(last && *last != '\n' ? "\n" + line : line);
    return s.ok() ? s : s.Prefixed(shown + ": cannot write: ");
  }
  // At the cap: the newest entries that leave room for this one, in a new
  // version of the file.
  history.Close();
  std::string text;
  bool exists = false;
  if (!(s = ReadLines(folder, file, shown, text, exists)).ok()) return s;
  const uint64_t budget = line.size() < kKeptHistoryBytes ? kKeptHistoryBytes - line.size() : 0;
  std::string kept = NewestLines(text, budget);
  kept += line;
  os::Keeping keeping;
  keeping.mode = 0600;
  if (os::IsSuperUser()) {
    keeping.owner = stream.owner;
    keeping.group = stream.group;
  }
  os::ReplacementFile replacement;
  s = replacement.Create(folder, file, keeping, name);
  if (s.ok()) s = replacement.Write(kept);
  if (s.ok()) s = replacement.Sync();
  if (s.ok()) s = replacement.Replace();
  if (!s.ok() && !replacement.replaced()) return s.Prefixed(shown + ": cannot write: ");
  return Status::Ok();
}

Status ReadHistory(const os::Folder& folder, const std::string& name, const std::string& shownAs,
                   std::vector<HistoryEntry>& entries) {
  entries.clear();
  const std::string shown = HistoryShownAs(shownAs);
  std::string text;
  bool exists = false;
  Status s = ReadLines(folder, HistoryFileName(name), shown, text, exists);
  if (!s.ok() || !exists) return s;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    HistoryEntry entry;
    if (end > start && ParseHistoryLine(text.substr(start, end - start), entry)) entries.push_back(std::move(entry));
    start = end + 1;
  }
  return Status::Ok();
}

Status ReadHistoryOf(const std::string& path, std::vector<HistoryEntry>& entries) {
  std::string file = path;
  os::FileInfo info;
  if (os::LinkStat(path, info).ok() && info.kind == os::FileKind::kLink) {
    Status s = os::RealPath(path, file);
    if (!s.ok()) return s.Prefixed(path + ": cannot open: ");
  }
  os::Folder folder;
  Status s = folder.Open(hostsdk::DirectoryOf(file));
  if (!s.ok()) return s.Prefixed(path + ": cannot open its folder: ");
  if (!(s = folder.InfoOf(BaseOf(file), info)).ok()) return s.Prefixed(path + ": cannot open: ");
  return ReadHistory(folder, BaseOf(file), path, entries);
}

}  // namespace tolvik_host
