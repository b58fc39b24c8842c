/*
 * Turns edits into JSON lines, appends them to a stream's history and reads them back as entries.
 * Writing goes from NewHistoryEntry through EntryLine, which bounds the line's length, to
 * AppendHistory, which appends the line or rewrites the file with its newest lines. Reading goes
 * from ReadHistoryOf through ReadHistory and ReadNewestLines to ParseHistoryLine, and passes over
 * what does not parse. EntryLine and ParseHistoryLine must agree on the key names. ReadNewestLines
 * serves both the reader and the rewrite, so a change to it touches both.
 */
#include "edit/history.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "edit/side_files.h"
#include "hostsdk/atomic_file.h"

namespace tolvik_host {
namespace {

using Json = nlohmann::ordered_json;

// The 64 bits are padded to 16 digits, so 0x1f gives "000000000000001f"; the buffer's 17th byte is
// for the NUL. The generator is thread_local, so concurrent callers need no lock.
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
  // Rounding down, not toward zero, keeps the time of day at 0 or more whatever the sign of the
  // clock's count.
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

// An absent slot becomes null, which keeps it apart from a slot whose texts are empty; SlotStateOf
// reads it back as absent.
Json SlotState(const std::optional<SlotRecord>& slot) {
  if (!slot) return nullptr;
  return Json{{"value", slot->value}, {"tag", slot->tag}, {"facets", slot->facets}};
}

// A number of an entry: a whole number within the range asked for, or the
// line is no entry (a fraction or an out-of-range number is never cast).
template <class Number>
Number WholeNumber(const Json& j) {
  // The parser keeps a number without a minus sign as unsigned and a negative one as signed, hence
  // two branches. For an int, 2147483647 passes and 2147483648 throws; for an unsigned type, -1
  // enters neither branch and throws, and so does 1.0, which is a float.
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
  // A missing key or a wrong type below throws out of at() or get(), which ParseHistoryLine turns
  // into a refused line.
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

// A missing key and one that holds no string both read as empty; of the fields read this way,
// ParseHistoryLine insists on the id alone.
std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps an empty text apart from none: "value":"" gives an empty string, a missing key gives
// nullopt.
std::optional<std::string> OptionalText(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The slash stays, so that a file name can be appended as it is: "a/b/feed" gives "a/b/", and
// "feed" gives "".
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
  // With a second hard link, an append would change the file under its other name as well.
  if (info.links != 1) return refused("it has " + std::to_string(info.links) + " hard links");
  if (info.owner != stream.owner) return refused("it belongs to another user than the stream");
  return Status::Ok();
}

// The newest whole lines of the history's opening in folder whose total
// (line feeds counted) fits in budget bytes, oldest first, streamed through
// so that memory stays within budget whatever the file's length: a line
// longer than budget is skipped, and a last line without its line feed (a
// torn write) is dropped.
Status ReadNewestLines(const os::Folder& folder, const std::string& file, const std::string& shown,
                       uint64_t budget, std::deque<std::string>& lines, bool& exists) {
  lines.clear();
  exists = false;
  os::InputFile input;
  Status s = input.OpenIn(folder, file);
  // A missing file is no failure: exists stays false and lines stays empty.
  if (!s.ok()) return s.code() == StatusCode::kNotFound ? Status::Ok() : s.Prefixed(shown + ": cannot read: ");
  os::FileInfo info;
  if (!(s = input.Info(info)).ok()) return s.Prefixed(shown + ": cannot read: ");
  if (info.kind != os::FileKind::kRegular)
    return Status::InvalidInput(shown + ": not a regular file (" + os::KindName(info.kind) + ")");
  exists = true;
  uint64_t kept = 0;
  std::string line;
  bool skipping = false;  // within a line longer than budget
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    size_t got = 0;
    if (!(s = input.Read(buffer.data(), buffer.size(), got)).ok()) return s.Prefixed(shown + ": cannot read: ");
    // At the end of the file, line may still hold text that had no line feed; it is left behind
    // here.
    if (got == 0) return Status::Ok();
    const char* at = buffer.data();
    const char* end = at + got;
    while (at < end) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      const char* stop = feed ? feed : end;
      if (!skipping) line.append(at, stop);
      // The 1 stands for the line feed: with a budget of 10, a line of 9 bytes fits and one of 10
      // is skipped. The test runs for each piece read, so an overlong line is given up as soon as
      // it passes the budget. A budget of 0 skips all lines.
      if (line.size() + 1 > budget) {
        skipping = true;
        line.clear();
        line.shrink_to_fit();
      }
      at = stop;
      // No line feed in the rest of the buffer: line and skipping carry over to the next Read, so
      // a line may span buffers.
      if (!feed) break;
      ++at;
      if (!skipping) {
        kept += line.size() + 1;
        lines.push_back(std::move(line));
        // With a budget of 10 and the lines "abcd", "efgh" and "ij", kept goes 5, 10, 13, and
        // dropping "abcd" leaves 8. The newest line fits the budget by itself, so the loop ends
        // before the deque is empty.
        while (kept > budget) {
          kept -= lines.front().size() + 1;
          lines.pop_front();
        }
      }
      line.clear();
      skipping = false;
    }
  }
}

// The entry's line: its own fields, then the slots that slots gives, one at
// a time, as long as the line stays within maxBytes (0: no bound); the
// slots beyond are counted in slots_left_out.
std::string EntryLine(const HistoryEntry& entry, const ChangedSlotsSource& slots, uint64_t maxBytes) {
  constexpr auto kReplace = Json::error_handler_t::replace;
  Json head = {{"id", entry.id},     {"time", entry.time},       {"origin", entry.origin},
               {"user", entry.user}, {"command", entry.command}};
  // These three are written even when set to an empty text, while from and undoes are left out
  // when empty.
  if (entry.slot) head["slot"] = *entry.slot;
  if (entry.value) head["value"] = *entry.value;
  if (entry.units) head["units"] = *entry.units;
  if (!entry.from.empty()) head["from"] = entry.from;
  if (!entry.undoes.empty()) head["undoes"] = entry.undoes;
  if (entry.hook) {
    Json boxes = Json::array();
    for (const HistoryBox& box : entry.hook->boxes)
      boxes.push_back({{"text", box.text}, {"type", box.type}, {"answer", box.answer}, {"answered_by", box.answeredBy}});
    head["hook"] = {{"name", entry.hook->name},
                    {"slot_name", entry.hook->slotName},
                    {"result", entry.hook->result},
                    {"boxes", std::move(boxes)}};
  }
  // Stray bytes cannot reach here (every text was checked as UTF-8), but a
  // line is never refused for them.
  std::string line = head.dump(-1, ' ', false, kReplace);
  // Cutting the closing brace lets the slots be added and measured one at a time, without holding
  // them all as JSON. The head has an id at least, so the comma that follows is in place.
  line.pop_back();  // its "}"
  line += ",\"slots\":[";
  const std::string version = Json(entry.version).dump(-1, ' ', false, kReplace);
  // What follows the slots at most: "]", a count of 20 digits, the version.
  const size_t tail = std::string("],\"slots_left_out\":,\"version\":}").size() + 20 + version.size();
  // Counting starts from the entry's own number, so that an entry read back and written again
  // keeps it.
  uint64_t leftOut = entry.slotsLeftOut;
  bool first = true;
  if (slots)
    slots([&](uint32_t index, const std::optional<SlotRecord>& before, const std::optional<SlotRecord>& after) {
      // Once one slot is left out, all later ones are, however short, so the slots kept are an
      // unbroken run from the first. The size test spares building an element when the line is
      // already full.
      if (leftOut > entry.slotsLeftOut || (maxBytes && line.size() + tail > maxBytes)) {
        ++leftOut;
        return;
      }
      const std::string& name = after ? after->name : before ? before->name : "";
      const std::string element =
          Json{{"index", index}, {"name", name}, {"before", SlotState(before)}, {"after", SlotState(after)}}.dump(
              -1, ' ', false, kReplace);
      // The 1 is the comma, and the tail is held back so that closing the line after this slot
      // stays within maxBytes. For a version of 5 bytes, quotes counted, the tail is 31 + 20 + 5 =
      // 56.
      if (maxBytes && line.size() + 1 + element.size() + tail > maxBytes) {
        ++leftOut;
        return;
      }
      if (!first) line += ',';
      first = false;
      line += element;
    });
  line += ']';
  if (leftOut) line += ",\"slots_left_out\":" + std::to_string(leftOut);
  line += ",\"version\":" + version + "}";
  return line;
}

// The source refers to changes and does not copy it, so it must not outlive the vector.
ChangedSlotsSource SlotsOf(const std::vector<SlotChange>& changes) {
  return [&changes](const SlotChangeVisitor& visit) {
    for (const SlotChange& change : changes) visit(change.index, change.before, change.after);
  };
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

// No bound applies here, while AppendHistory cuts the slots at kMaxEntryBytes, so the two lines
// can differ for a large edit.
std::string HistoryLine(const HistoryEntry& entry) { return EntryLine(entry, SlotsOf(entry.slots), 0); }

bool ParseHistoryLine(const std::string& line, HistoryEntry& entry) {
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  try {
    // After a return of false from here on, entry may be partly filled and must not be used.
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
    // A hook that is missing or no object is passed over, but one that is an object must have
    // result and boxes, else the line is refused.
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
    if (auto leftOut = j.find("slots_left_out"); leftOut != j.end()) entry.slotsLeftOut = WholeNumber<uint64_t>(*leftOut);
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
                     const HistoryEntry& entry, const std::string& shownAs, const ChangedSlotsSource& slots) {
  const std::string file = HistoryFileName(name);
  const std::string shown = HistoryShownAs(shownAs);
  // A slots source, when given, takes the place of entry.slots. The line feed is added here so
  // that it counts in the size tests below.
  const std::string line = EntryLine(entry, slots ? slots : SlotsOf(entry.slots), kMaxEntryBytes) + "\n";
  os::AppendFile history;
  Status s = history.Open(folder, file, stream.owner, stream.group);
  if (!s.ok()) return s.Prefixed(shown + ": cannot write: ");
  os::FileInfo info;
  if (!(s = history.Info(info)).ok()) return s.Prefixed(shown + ": cannot write: ");
  // Checked again on the opened file, since CheckHistoryFile went by name and the file may have
  // been exchanged since.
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
  std::deque<std::string> lines;
  bool exists = false;
  // The new line counts in the 2 MiB: of 2097152 bytes, a line of 1000 leaves 2096152 for older
  // ones. A line that fills them alone leaves 0, and no older line is kept.
  const uint64_t budget = line.size() < kKeptHistoryBytes ? kKeptHistoryBytes - line.size() : 0;
  if (!(s = ReadNewestLines(folder, file, shown, budget, lines, exists)).ok()) return s;
  std::string kept;
  // Each line is freed once copied, so that the history is not held twice in memory.
  for (std::string& keptLine : lines) {
    kept += keptLine;
    kept += '\n';
    keptLine = std::string();
  }
  kept += line;
  os::Keeping keeping;
  keeping.mode = 0600;
  // A file that root makes would belong to root, and CheckHistoryStatus would then refuse it
  // beside another user's stream.
  if (os::IsSuperUser()) {
    keeping.owner = stream.owner;
    keeping.group = stream.group;
  }
  os::ReplacementFile replacement;
  // Sync comes before Replace, so that the content is on disk before the history's name leads to
  // it.
  s = replacement.Create(folder, file, keeping, name);
  if (s.ok()) s = replacement.Write(kept);
  if (s.ok()) s = replacement.Sync();
  if (s.ok()) s = replacement.Replace();
  // Once the new file has taken the old one's place the entry is in the history, so a later
  // failure is not reported.
  if (!s.ok() && !replacement.replaced()) return s.Prefixed(shown + ": cannot write: ");
  return Status::Ok();
}

Status ReadHistory(const os::Folder& folder, const std::string& name, const std::string& shownAs,
                   std::vector<HistoryEntry>& entries) {
  entries.clear();
  const std::string shown = HistoryShownAs(shownAs);
  std::deque<std::string> lines;
  bool exists = false;
  Status s = ReadNewestLines(folder, HistoryFileName(name), shown, kReadHistoryBytes, lines, exists);
  if (!s.ok() || !exists) return s;
  for (const std::string& line : lines) {
    HistoryEntry entry;
    if (!line.empty() && ParseHistoryLine(line, entry)) entries.push_back(std::move(entry));
  }
  return Status::Ok();
}

Status ReadHistoryOf(const std::string& path, std::vector<HistoryEntry>& entries) {
  std::string file = path;
  os::FileInfo info;
  // The history lies beside the file that a link leads to, so the link is resolved first; messages
  // still name the path as given.
  if (os::LinkStat(path, info).ok() && info.kind == os::FileKind::kLink) {
    Status s = os::RealPath(path, file);
    if (!s.ok()) return s.Prefixed(path + ": cannot open: ");
  }
  os::Folder folder;
  Status s = folder.Open(hostsdk::DirectoryOf(file));
  if (!s.ok()) return s.Prefixed(path + ": cannot open its folder: ");
  // Without this check, a missing stream would read as a stream with no history.
  if (!(s = folder.InfoOf(BaseOf(file), info)).ok()) return s.Prefixed(path + ": cannot open: ");
  return ReadHistory(folder, BaseOf(file), path, entries);
}

}  // namespace tolvik_host
