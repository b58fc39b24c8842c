// The text of a stream file: ParseStreamText and StreamToText (stream_text.h).
//
// Parsing runs nlohmann's SAX parser straight into the record, with no JSON
// document in between, and refuses a key that appears twice in one object at
// any depth: a document parser keeps only the last of them, so a save would
// silently drop what the first one held. The checks of the fields are made in
// the order of the fields' meaning, not of their place in the file, so that a
// faulty file always gets the same message.
//
// The text is written by hand in exactly the form of nlohmann's dump with an
// indent of two (existing files and tools rely on it byte for byte); a text
// that is not valid UTF-8 (as hostsdk/utf8.h and nlohmann's decoder both take
// it) is escaped by nlohmann itself, which replaces its stray bytes.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "edit/stream_text.h"
#include "hostsdk/utf8.h"

namespace tolvik_host {
namespace {

using nlohmann::json;

std::string SlotLabel(size_t index, const std::string& name) {
  std::string label = "slot " + std::to_string(index + 1);
  if (!name.empty()) label += " \"" + name + "\"";
  return label;
}

// What a field of the file held, as far as its checks need to know.
enum class Held { kAbsent, kString, kUnsigned, kNegative, kFloat, kOther };

struct Field {
  Held held = Held::kAbsent;
  const char* typeName = "";  // nlohmann's name of the JSON type
  bool hasNul = false;        // a string holding a NUL character
};

// Texts pass to the host as C strings, so an embedded NUL would silently cut
// them and is refused. where() names what holds the field: called for a
// refusal only, as these checks run for every slot.
template <typename Where>
Status CheckString(const Field& field, const char* name, const Where& where) {
  if (field.held == Held::kAbsent) return Status::InvalidInput(where() + ": lacks the field \"" + name + "\"");
  if (field.held != Held::kString)
    return Status::InvalidInput(where() + ": field \"" + name + "\" must be a string, not " + field.typeName);
  if (field.hasNul) return Status::InvalidInput(where() + ": field \"" + name + "\" holds a NUL character");
  return Status::Ok();
}

template <typename Where>
Status CheckTag(const Field& field, const Where& where) {
  switch (field.held) {
    case Held::kAbsent:
      return Status::InvalidInput(where() + ": lacks the field \"tag\"");
    case Held::kUnsigned:
      return Status::Ok();
    case Held::kNegative:
      return Status::InvalidInput(where() + ": field \"tag\" is negative; a value tag is an unsigned 64-bit integer");
    case Held::kFloat:
      return Status::InvalidInput(where() + ": field \"tag\" is not an integer from 0 to 18446744073709551615");
    default:
      return Status::InvalidInput(where() + ": field \"tag\" must be a number, not " + field.typeName);
  }
}

// The SAX handler: builds the record while nlohmann's parser reads the text.
// Only the root object, the "slots" array and the slot objects in it are
// taken apart; every other value is only checked for duplicate keys. The
// slots go into the record, or straight into the host's lists (lists given);
// for a summary they are counted, not kept: their names only as hashes, for
// the duplicate check at the end.
class StreamReader {
 public:
  StreamReader(const std::string& path, StreamRecord& record, bool summary = false,
               hostsdk::Stream* lists = nullptr)
      : path_(path),
        record_(record),
        summary_(summary),
        lists_(lists),
        names_(record.slots.capacity(), NameHash{&record.slots}, NameEqual{&record.slots}) {}

  size_t slotCount() const { return slotCount_; }

  // The outcome, once the parser has accepted the whole text.
  Status Result() {
    if (!duplicate_.empty()) return Status::InvalidInput(duplicate_);
    if (!rootIsObject_) return Status::InvalidInput(path_ + ": the stream must be a JSON object");
    Status s = CheckString(stream_, "stream", [this] { return path_; });
    if (!s.ok()) return s;
    if (slots_.held == Held::kAbsent) return Status::InvalidInput(path_ + ": lacks the field \"slots\"");
    if (!slotsIsArray_)
      return Status::InvalidInput(path_ + ": field \"slots\" must be an array, not " + slots_.typeName);
    if (!slotFault_.empty()) return Status::InvalidInput(slotFault_);
    const auto before = [](const XXH128_hash_t& a, const XXH128_hash_t& b) { return XXH128_cmp(&a, &b) < 0; };
    const auto same = [](const XXH128_hash_t& a, const XXH128_hash_t& b) { return XXH128_isEqual(a, b) != 0; };
    std::sort(nameHashes_.begin(), nameHashes_.end(), before);
    if (std::adjacent_find(nameHashes_.begin(), nameHashes_.end(), same) != nameHashes_.end())
      return Status::InvalidInput(path_ + ": two slots have one name");
    return Status::Ok();
  }

  // nlohmann's SAX interface.
  bool null() { return Scalar(Held::kOther, "null"); }
  bool boolean(bool) { return Scalar(Held::kOther, "boolean"); }
  bool number_integer(json::number_integer_t) { return Scalar(Held::kNegative, "number"); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (Target* target = Current(); target && target->field == &slot_.tag) slot_.record.tag = value;
    return Scalar(Held::kUnsigned, "number");
  }
  bool number_float(json::number_float_t, const json::string_t&) { return Scalar(Held::kFloat, "number"); }
  bool string(json::string_t& value) {
    if (Target* target = Current(); target && target->text) {
      target->field->hasNul = value.find('\0') != std::string::npos;
      // The lexer clears its buffer before the next token.
      *target->text = std::move(value);
    }
    return Scalar(Held::kString, "string");
  }
  bool binary(json::binary_t&) { return Scalar(Held::kOther, "binary"); }

  bool start_object(std::size_t) {
    if (TooDeep()) return false;
    Frame frame{Frame::kOther, 0, {}, {}};
    if (frames_.empty()) {
      rootIsObject_ = true;
      frame.kind = Frame::kRoot;
    } else if (frames_.back().kind == Frame::kSlots) {
      frame.kind = Frame::kSlot;
      slot_ = PendingSlot{};
      slot_.isObject = true;
    } else {
      Mark(Held::kOther, "object");
    }
    frames_.push_back(std::move(frame));
    return true;
  }
  bool key(json::string_t& key) {
    Frame& frame = frames_.back();
    frame.target = Target{};
    unsigned bit = 0;  // the known keys are counted by bit, the others kept
    if (frame.kind == Frame::kRoot) {
      if (key == "stream") frame.target = Target{&stream_, &record_.stream}, bit = 1;
      if (key == "slots") frame.target = Target{&slots_, nullptr}, bit = 2;
    } else if (frame.kind == Frame::kSlot) {
      if (key == "name") frame.target = Target{&slot_.name, &slot_.record.name}, bit = 1;
      if (key == "value") frame.target = Target{&slot_.value, &slot_.record.value}, bit = 2;
      if (key == "tag") frame.target = Target{&slot_.tag, nullptr}, bit = 4;
      if (key == "facets") frame.target = Target{&slot_.facets, &slot_.record.facets}, bit = 8;
    }
    const bool repeated = bit ? (frame.knownKeys & bit) != 0 : !frame.otherKeys.insert(key).second;
    frame.knownKeys |= bit;
    if (repeated && duplicate_.empty()) duplicate_ = Where() + ": duplicate key \"" + key + "\"";
    return true;
  }
  bool end_object() {
    const bool slot = frames_.back().kind == Frame::kSlot;
    frames_.pop_back();
    if (slot) EndSlot();
    return true;
  }
  bool start_array(std::size_t) {
    if (TooDeep()) return false;
    Frame frame{Frame::kOther, 0, {}, {}};
    if (!frames_.empty() && frames_.back().kind == Frame::kSlots) {
      slot_ = PendingSlot{};  // an element that is no object
      EndSlot();
    } else if (Target* target = Current(); target && target->field == &slots_) {
      slotsIsArray_ = true;
      frame.kind = Frame::kSlots;
    }
    Mark(Held::kOther, "array");
    frames_.push_back(std::move(frame));
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // Whether the parse stopped at an array or object nested too deep.
  bool tooDeep() const { return tooDeep_; }

 private:
  // Where a value that the parser delivers goes: the field it fills and, for
  // a text, the string that receives it.
  struct Target {
    Field* field = nullptr;
    std::string* text = nullptr;
  };
  struct Frame {
    enum Kind { kRoot, kSlots, kSlot, kOther } kind;
    unsigned knownKeys = 0;                     // of an object: the known keys so far
    std::unordered_set<std::string> otherKeys;  // and the others
    Target target;                              // the field of the key last read
  };
  struct PendingSlot {
    SlotRecord record;
    bool isObject = false;
    Field name, value, tag, facets;
  };
  // Slot indexes hashed and compared by the slot's name: the names stay in
  // the record alone, however its vector moves.
  struct NameHash {
    const std::vector<SlotRecord>* slots;
    size_t operator()(uint32_t i) const { return std::hash<std::string_view>{}((*slots)[i].name); }
  };
  struct NameEqual {
    const std::vector<SlotRecord>* slots;
    bool operator()(uint32_t a, uint32_t b) const { return (*slots)[a].name == (*slots)[b].name; }
  };

  // A container about to open deeper than kMaxStreamNesting: the parse
  // stops there, so that no text makes the reader hold a frame per byte.
  bool TooDeep() {
    tooDeep_ = frames_.size() >= kMaxStreamNesting;
    return tooDeep_;
  }

  // The field that a value at this point fills, if any.
  Target* Current() {
    if (frames_.empty() || frames_.back().kind == Frame::kOther || frames_.back().kind == Frame::kSlots) return nullptr;
    Target& target = frames_.back().target;
    return target.field ? &target : nullptr;
  }
  // Records what the field at this point holds.
  void Mark(Held held, const char* typeName) {
    if (Target* target = Current()) {
      target->field->held = held;
      target->field->typeName = typeName;
    }
  }
  bool Scalar(Held held, const char* typeName) {
    if (frames_.empty()) return true;  // a scalar root: not an object
    if (frames_.back().kind == Frame::kSlots) {
      slot_ = PendingSlot{};  // an element that is no object
      EndSlot();
      return true;
    }
    Mark(held, typeName);
    return true;
  }

  std::string Where() const {
    for (const Frame& frame : frames_) {
      if (frame.kind == Frame::kSlot) return path_ + ": " + SlotLabel(slotCount_, slot_.record.name);
    }
    return path_;
  }

  // Checks the slot just read, in the order of its fields' meaning, unless an
  // earlier slot was refused already.
  void EndSlot() {
    const size_t index = slotCount_++;
    if (!slotFault_.empty()) return;
    const auto unnamed = [&] { return path_ + ": " + SlotLabel(index, ""); };
    if (!slot_.isObject) {
      slotFault_ = unnamed() + " must be a JSON object";
      return;
    }
    // The name first, so that later faults can name the slot (kept apart
    // here, as the slot's texts move on).
    Status s = CheckString(slot_.name, "name", unnamed);
    if (!s.ok()) {
      slotFault_ = s.message();
      return;
    }
    const auto named = [&, name = std::string_view(slot_.record.name)] {
      return path_ + ": " + SlotLabel(index, std::string(name));
    };
    if (slot_.record.name.empty()) {
      slotFault_ = named() + ": the slot name is empty";
      return;
    }
    // Checked before the texts move, so that a message can name the slot.
    if (!(s = CheckString(slot_.value, "value", named)).ok() || !(s = CheckTag(slot_.tag, named)).ok() ||
        !(s = CheckString(slot_.facets, "facets", named)).ok()) {
      slotFault_ = s.message();
    }
    // A duplicate name is the first fault of its slot.
    if (summary_) {
      nameHashes_.push_back(XXH3_128bits(slot_.record.name.data(), slot_.record.name.size()));
    } else if (lists_) {
      SlotRecord& slot = slot_.record;
      // A name the lists hold already moves nothing.
      if (!hostsdk::AddNewSlot(*lists_, std::move(slot.name), std::move(slot.value), slot.tag, std::move(slot.facets)))
        slotFault_ = named() + ": duplicate slot name";
    } else {
      record_.slots.push_back(std::move(slot_.record));
      if (!names_.insert(static_cast<uint32_t>(index)).second)
        slotFault_ = path_ + ": " + SlotLabel(index, record_.slots.back().name) + ": duplicate slot name";
    }
  }

  const std::string& path_;
  StreamRecord& record_;
  const bool summary_;
  hostsdk::Stream* const lists_;
  std::deque<XXH128_hash_t> nameHashes_;  // a summary's slot names (in blocks: no doubling as it grows)
  std::vector<Frame> frames_;
  bool rootIsObject_ = false;
  Field stream_;
  Field slots_;
  bool slotsIsArray_ = false;
  PendingSlot slot_;
  size_t slotCount_ = 0;
  std::unordered_set<uint32_t, NameHash, NameEqual> names_;
  std::string slotFault_;  // the first slot refused
  std::string duplicate_;  // the first key seen twice
  bool tooDeep_ = false;
};

// Runs the parser over input (a text or a stream of it) into reader, and
// says what it found.
template <typename Input>
Status Read(Input& input, StreamReader& reader, const std::string& path) {
  if (!json::sax_parse(input, &reader)) {
    if (reader.tooDeep())
      return Status::InvalidInput(path + ": holds arrays or objects nested more than " +
                                  std::to_string(kMaxStreamNesting) + " deep; a stream has three levels");
    return Status::InvalidInput(path + ": not valid JSON");
  }
  return reader.Result();
}

void AppendJsonString(std::string& out, std::string_view text) {
  if (!hostsdk::IsValidUtf8(text)) {
    // Hooks only add ASCII to texts that arrived as valid UTF-8; replacing
    // keeps a stray byte from turning a save into a failure.
    out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

// The parse of a whole text, into the record or (lists given) straight into
// the host's lists, the record then receiving the stream's name alone.
Status ParseText(const std::string& text, const std::string& path, StreamRecord& out, hostsdk::Stream* lists) {
  // The parser takes a NUL byte for the end of the text: whatever followed
  // it (another stream, the zeros that a crash can leave) would be dropped
  // unseen by the next save.
  if (const size_t nul = text.find('\0'); nul != std::string::npos)
    return Status::InvalidInput(path + ": holds a NUL byte (at offset " + std::to_string(nul) +
                                "); a stream file is JSON text, which has none");
  try {
    StreamRecord record;
    // A slot takes some 60 bytes of text at the least, about 100 as saved.
    const size_t slots = text.size() / 96;
    // The lists are filled in place (a stream's lists are copied, never
    // moved), and emptied again on a refusal.
    if (lists) {
      lists->names.RemoveAll();
      lists->values.RemoveAll();
      lists->facets.RemoveAll();
      hostsdk::ReserveSlots(*lists, slots);
    } else {
      record.slots.reserve(slots);
    }
    StreamReader reader(path, record, false, lists);
    Status s = Read(text, reader, path);
    if (!s.ok()) {
      if (lists) *lists = hostsdk::Stream();
      return s;
    }
    out = std::move(record);
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::Io(path + ": not enough memory to read it (" + std::to_string(text.size()) + " bytes)");
  }
}

// The text of a stream called name whose slot i at(i) gives, appended to
// out; after each slot, out is handed to flush once it holds block bytes.
template <typename SlotAt, typename Flush>
void WriteText(std::string_view name, size_t slots, const SlotAt& at, std::string& out, size_t block,
               const Flush& flush) {
  // Keys in the order a person reads them: name, value, tag, facets.
  out += "{\n  \"stream\": ";
  AppendJsonString(out, name);
  out += ",\n  \"slots\": ";
  if (slots == 0) {
    out += "[]\n}\n";
    return;
  }
  out += '[';
  for (size_t i = 0; i < slots; ++i) {
    const auto& slot = at(i);
    out += i == 0 ? "\n    {\n      \"name\": " : ",\n    {\n      \"name\": ";
    AppendJsonString(out, slot.name);
    out += ",\n      \"value\": ";
    AppendJsonString(out, slot.value);
    out += ",\n      \"tag\": ";
    out += std::to_string(slot.tag);
    out += ",\n      \"facets\": ";
    AppendJsonString(out, slot.facets);
    out += "\n    }";
    if (out.size() >= block) flush(out);
  }
  out += "\n  ]\n}\n";
}

}  // namespace

Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out) {
  return ParseText(text, path, out, nullptr);
}

Status ParseStreamText(const std::string& text, const std::string& path, HostStream& out) {
  StreamRecord named;
  Status s = ParseText(text, path, named, &out.lists);
  if (s.ok()) out.stream = std::move(named.stream);
  return s;
}

bool WriteStreamText(const HostStream& stream, size_t block, const std::function<bool(const std::string&)>& sink) {
  std::string out;
  out.reserve(block + 4096);
  bool going = true;
  const auto flush = [&](std::string& piece) {
    if (going) going = sink(piece);
    piece.clear();
  };
  WriteText(
      stream.stream, stream.lists.names.GetLength(),
      [&](size_t i) { return hostsdk::SlotAt(stream.lists, static_cast<uint32_t>(i)); }, out, block, flush);
  flush(out);
  return going;
}

Status SummarizeStreamText(std::istream& in, const std::string& path, StreamSummary& out) {
  try {
    StreamRecord record;  // the stream's name alone
    StreamReader reader(path, record, true);
    Status s = Read(in, reader, path);
    if (!s.ok()) return s;
    out.stream = std::move(record.stream);
    out.slots = reader.slotCount();
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::Io(path + ": not enough memory to read it");
  }
}

std::string StreamToText(const StreamRecord& record) {
  size_t size = 64 + record.stream.size();
  for (const SlotRecord& slot : record.slots) size += 96 + slot.name.size() + slot.value.size() + slot.facets.size();
  std::string out;
  out.reserve(size);
  WriteText(
      record.stream, record.slots.size(), [&](size_t i) -> const SlotRecord& { return record.slots[i]; }, out,
      SIZE_MAX, [](std::string&) {});
  return out;
}

}  // namespace tolvik_host
