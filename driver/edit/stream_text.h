// The text of a stream file: JSON in the host's stored form,
//
//   { "stream": "S-101",
//     "slots": [ {"name": "TEMPERATURE", "value": "25\nC", "tag": 0,
//                 "facets": "Loc=2006"} ] }
//
// parsed with every field checked, refusing the whole text on the first fault
// with a message that names the file and the slot, and written in the one
// pretty form that existing files and tools rely on byte for byte.
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "edit/status.h"
#include "edit/stream_record.h"

namespace tolvik_host {

// How deep arrays and objects may nest in a stream file: the stream, its
// slots and a slot are three levels; what a slot holds beyond the host's four
// fields may nest as long as the whole stays within this.
constexpr size_t kMaxStreamNesting = 64;

// Parses the text of a stream file; path only names the file in messages.
// A refusal is invalid input: a text that is not JSON, holds a NUL byte,
// nests deeper than kMaxStreamNesting or fails a field's check. The memory
// taken is bounded by a constant times the text's size; when it cannot be
// had, the failure is I/O ("not enough memory").
Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out);
// The same, straight into the host's lists: the edit's one copy of a stream.
Status ParseStreamText(const std::string& text, const std::string& path, HostStream& out);

// What a folder's listing shows of a stream file: its stream's name and the
// number of its slots.
struct StreamSummary {
  std::string stream;
  size_t slots = 0;
};

// Reads a stream file's text from in, checking it as ParseStreamText does,
// and keeps only its summary: in memory bounded by the longest text in it
// and 16 bytes a slot (the slots' names kept as hashes for their duplicate
// check), however deep it nests, so that a large or hostile file costs a
// listing little. A refusal is invalid input (its message may differ from
// ParseStreamText's for the same fault); the caller refuses NUL bytes, which
// the parser takes for the end of the text.
Status SummarizeStreamText(std::istream& in, const std::string& path, StreamSummary& out);

// The file's text: pretty-printed JSON ending in a line feed.
std::string StreamToText(const StreamRecord& record);
// The same text of a stream held in the host's lists, handed to sink in
// pieces of about block bytes, so that a save holds no second copy of the
// stream. A sink answers false to have no further pieces; the answer is
// whether every piece was taken.
bool WriteStreamText(const HostStream& stream, size_t block, const std::function<bool(const std::string&)>& sink);

}  // namespace tolvik_host
