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
// them and is refused.
Status CheckString(const Field& field, const char* name, const std::string& where) {
  if (field.held == Held::kAbsent) return Status::InvalidInput(where + ": lacks the field \"" + name + "\"");
  if (field.held != Held::kString)
    return Status::InvalidInput(where + ": field \"" + name + "\" must be a string, not " + field.typeName);
  if (field.hasNul) return Status::InvalidInput(where + ": field \"" + name + "\" holds a NUL character");
  return Status::Ok();
}

Status CheckTag(const Field& field, const std::string& where) {
  switch (field.held) {
    case Held::kAbsent:
      return Status::InvalidInput(where + ": lacks the field \"tag\"");
    case Held::kUnsigned:
      return Status::Ok();
    case Held::kNegative:
      return Status::InvalidInput(where + ": field \"tag\" is negative; a value tag is an unsigned 64-bit integer");
    case Held::kFloat:
      return Status::InvalidInput(where + ": field \"tag\" is not an integer from 0 to 18446744073709551615");
    default:
      return Status::InvalidInput(where + ": field \"tag\" must be a number, not " + field.typeName);
  }
}

// The SAX handler: builds the record while nlohmann's parser reads the text.
// Only the root object, the "slots" array and the slot objects in it are
// taken apart; every other value is only checked for duplicate keys. For a
// summary the slots are counted, not kept: their names only as hashes, for
// the duplicate check at the end.
class StreamReader {
 public:
  StreamReader(const std::string& path, StreamRecord& record, bool summary = false)
      : path_(path),
        record_(record),
        summary_(summary),
        names_(record.slots.capacity(), NameHash{&record.slots}, NameEqual{&record.slots}) {}

  size_t slotCount() const { return slotCount_; }

  // The outcome, once the parser has accepted the whole text.
  Status Result() {
    if (!duplicate_.empty()) return Status::InvalidInput(duplicate_);
    if (!rootIsObject_) return Status::InvalidInput(path_ + ": the stream must be a JSON object");
    Status s = CheckString(stream_, "stream", path_);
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
    std::string where = path_ + ": " + SlotLabel(index, "");
    if (!slot_.isObject) {
      slotFault_ = where + " must be a JSON object";
      return;
    }
    // The name first, so that later faults can name the slot.
    Status s = CheckString(slot_.name, "name", where);
    if (!s.ok()) {
      slotFault_ = s.message();
      return;
    }
    where = path_ + ": " + SlotLabel(index, slot_.record.name);
    if (slot_.record.name.empty()) {
      slotFault_ = where + ": the slot name is empty";
      return;
    }
    if (summary_) {
      nameHashes_.push_back(XXH3_128bits(slot_.record.name.data(), slot_.record.name.size()));
    } else {
      record_.slots.push_back(std::move(slot_.record));
      if (!names_.insert(static_cast<uint32_t>(index)).second) {
        slotFault_ = where + ": duplicate slot name";
        return;
      }
    }
    if (!(s = CheckString(slot_.value, "value", where)).ok() || !(s = CheckTag(slot_.tag, where)).ok() ||
        !(s = CheckString(slot_.facets, "facets", where)).ok()) {
      slotFault_ = s.message();
    }
  }

  const std::string& path_;
  StreamRecord& record_;
  const bool summary_;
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

}  // namespace

Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out) {
  // The parser takes a NUL byte for the end of the text: whatever followed
  // it (another stream, the zeros that a crash can leave) would be dropped
  // unseen by the next save.
  if (const size_t nul = text.find('\0'); nul != std::string::npos)
    return Status::InvalidInput(path + ": holds a NUL byte (at offset " + std::to_string(nul) +
                                "); a stream file is JSON text, which has none");
  try {
    StreamRecord record;
    // A slot takes some 60 bytes of text at the least, about 100 as saved.
    record.slots.reserve(text.size() / 96);
    StreamReader reader(path, record);
    Status s = Read(text, reader, path);
    if (!s.ok()) return s;
    out = std::move(record);
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::Io(path + ": not enough memory to read it (" + std::to_string(text.size()) + " bytes)");
  }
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
  // Keys in the order a person reads them: name, value, tag, facets.
  size_t size = 64 + record.stream.size();
  for (const SlotRecord& slot : record.slots) size += 96 + slot.name.size() + slot.value.size() + slot.facets.size();
  std::string out;
  out.reserve(size);
  out += "{\n  \"stream\": ";
  AppendJsonString(out, record.stream);
  out += ",\n  \"slots\": ";
  if (record.slots.empty()) {
    out += "[]\n}\n";
    return out;
  }
  out += '[';
  for (size_t i = 0; i < record.slots.size(); ++i) {
    const SlotRecord& slot = record.slots[i];
    out += i == 0 ? "\n    {\n      \"name\": " : ",\n    {\n      \"name\": ";
    AppendJsonString(out, slot.name);
    out += ",\n      \"value\": ";
    AppendJsonString(out, slot.value);
    out += ",\n      \"tag\": ";
    out += std::to_string(slot.tag);
    out += ",\n      \"facets\": ";
    AppendJsonString(out, slot.facets);
    out += "\n    }";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace tolvik_host
