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
#include <istream>
#include <string>

#include "edit/status.h"
#include "edit/stream_record.h"

namespace tolvik_host {

// Parses the text of a stream file; path only names the file in messages.
// A refusal is invalid input.
Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out);

// What a folder's listing shows of a stream file: its stream's name and the
// number of its slots.
struct StreamSummary {
  std::string stream;
  size_t slots = 0;
};

// The deepest nesting that a summary reads; a deeper text is refused.
constexpr size_t kMaxSummaryNesting = 64;

// Reads a stream file's text from in, checking it as ParseStreamText does,
// and keeps only its summary: in memory bounded by the longest text in it
// and 16 bytes a slot, however deep it nests (kMaxSummaryNesting), so that a
// large or hostile file costs a listing little. A refusal is invalid input
// (its message may differ from ParseStreamText's for the same fault).
Status SummarizeStreamText(std::istream& in, const std::string& path, StreamSummary& out);

// The file's text: pretty-printed JSON ending in a line feed.
std::string StreamToText(const StreamRecord& record);

}  // namespace tolvik_host
