// The stream-file loader. Any text is either refused with a message or loaded
// into a record that survives the trip out to text and back, and through the
// host's three slot lists, unchanged. Against nlohmann's document parser as
// the oracle: a text with a NUL byte is refused for it, one nested deeper
// than 64 levels for that, a text with a key twice in one object as a
// duplicate; any other text is taken or refused exactly as a reading of the
// document would (the same record, the same message), and the record's text
// is nlohmann's own pretty dump byte for byte.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "edit/stream_text.h"

namespace {

using nlohmann::json;
using tolvik_host::SlotRecord;
using tolvik_host::Status;
using tolvik_host::StreamRecord;

// The document, whether an object in it held a key twice, and whether the
// parse met an array or object nested deeper than the reader takes (before
// the text ended or failed).
bool ParseDocument(const std::string& text, json& doc, bool& duplicate, bool& tooDeep) {
  std::vector<std::set<std::string>> keys;
  duplicate = tooDeep = false;
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= static_cast<int>(tolvik_host::kMaxStreamNesting)) tooDeep = true;
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    if (event == json::parse_event_t::object_end) keys.pop_back();
    if (event == json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
    return true;
  };
  doc = json::parse(text, watch, /*allow_exceptions=*/false);
  return !doc.is_discarded();
}

std::string Label(size_t index, const std::string& name) {
  return "slot " + std::to_string(index + 1) + (name.empty() ? "" : " \"" + name + "\"");
}

// The refusal that a reading of the document gives, or "" when it is taken.
std::string StringFault(const json& object, const char* field, const std::string& where, std::string& out) {
  auto it = object.find(field);
  if (it == object.end()) return where + ": lacks the field \"" + field + "\"";
  if (!it->is_string()) return where + ": field \"" + field + "\" must be a string, not " + it->type_name();
  out = it->get<std::string>();
  if (out.find('\0') != std::string::npos) return where + ": field \"" + field + "\" holds a NUL character";
  return "";
}

std::string TagFault(const json& object, const std::string& where, uint64_t& out) {
  auto it = object.find("tag");
  if (it == object.end()) return where + ": lacks the field \"tag\"";
  if (it->is_number_unsigned()) {
    out = it->get<uint64_t>();
    return "";
  }
  if (it->is_number_integer()) return where + ": field \"tag\" is negative; a value tag is an unsigned 64-bit integer";
  if (it->is_number_float()) return where + ": field \"tag\" is not an integer from 0 to 18446744073709551615";
  return where + ": field \"tag\" must be a number, not " + it->type_name();
}

std::string ReadDocument(const json& doc, const std::string& path, StreamRecord& record) {
  if (!doc.is_object()) return path + ": the stream must be a JSON object";
  std::string fault = StringFault(doc, "stream", path, record.stream);
  if (!fault.empty()) return fault;
  auto slots = doc.find("slots");
  if (slots == doc.end()) return path + ": lacks the field \"slots\"";
  if (!slots->is_array()) return path + ": field \"slots\" must be an array, not " + slots->type_name();
  std::set<std::string> seen;
  for (size_t i = 0; i < slots->size(); ++i) {
    const json& item = (*slots)[i];
    std::string where = path + ": " + Label(i, "");
    if (!item.is_object()) return where + " must be a JSON object";
    SlotRecord slot;
    if (!(fault = StringFault(item, "name", where, slot.name)).empty()) return fault;
    where = path + ": " + Label(i, slot.name);
    if (slot.name.empty()) return where + ": the slot name is empty";
    if (!seen.insert(slot.name).second) return where + ": duplicate slot name";
    if (!(fault = StringFault(item, "value", where, slot.value)).empty()) return fault;
    if (!(fault = TagFault(item, where, slot.tag)).empty()) return fault;
    if (!(fault = StringFault(item, "facets", where, slot.facets)).empty()) return fault;
    record.slots.push_back(std::move(slot));
  }
  return "";
}

std::string DumpOf(const StreamRecord& record) {
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (const SlotRecord& slot : record.slots)
    slots.push_back(nlohmann::ordered_json{
        {"name", slot.name}, {"value", slot.value}, {"tag", slot.tag}, {"facets", slot.facets}});
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["stream"] = record.stream;
  doc["slots"] = std::move(slots);
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  StreamRecord record;
  const Status status = tolvik_host::ParseStreamText(text, "fuzz.json", record);

  json doc;
  bool duplicate = false, tooDeep = false;
  const size_t nul = text.find('\0');
  const bool parsed = nul == std::string::npos && ParseDocument(text, doc, duplicate, tooDeep);
  if (nul != std::string::npos) {
    FUZZ_CHECK(!status.ok() &&
               status.message().rfind("fuzz.json: holds a NUL byte (at offset " + std::to_string(nul) + ")", 0) == 0);
  } else if (tooDeep) {
    FUZZ_CHECK(!status.ok() && status.message().find("nested more than 64 deep") != std::string::npos);
  } else if (!parsed) {
    FUZZ_CHECK(!status.ok() && status.message() == "fuzz.json: not valid JSON");
  } else if (duplicate) {
    FUZZ_CHECK(!status.ok() && status.message().find(": duplicate key \"") != std::string::npos);
  } else {
    StreamRecord expected;
    const std::string fault = ReadDocument(doc, "fuzz.json", expected);
    FUZZ_CHECK(status.ok() == fault.empty());
    if (!status.ok()) FUZZ_CHECK(status.message() == fault);
    if (status.ok()) FUZZ_CHECK(record.stream == expected.stream && record.slots == expected.slots);
  }
  // Texts that did not come through the parser: any bytes at all, so that
  // stray and cut UTF-8 sequences reach the writer.
  StreamRecord raw;
  raw.stream = text.substr(0, size / 2);
  raw.slots.push_back({"N", text.substr(size / 2), 0, text});
  FUZZ_CHECK(tolvik_host::StreamToText(raw) == DumpOf(raw));

  if (!status.ok()) return 0;

  const std::string saved = tolvik_host::StreamToText(record);
  FUZZ_CHECK(saved == DumpOf(record));
  StreamRecord again;
  FUZZ_CHECK(tolvik_host::ParseStreamText(saved, "again.json", again).ok());
  FUZZ_CHECK(again.stream == record.stream);
  FUZZ_CHECK(again.slots == record.slots);

  hostsdk::Stream stream;
  tolvik_host::ToHostStream(record, stream);
  FUZZ_CHECK(stream.names.GetLength() == record.slots.size());
  FUZZ_CHECK(tolvik_host::SlotsOf(stream) == record.slots);
  return 0;
}
