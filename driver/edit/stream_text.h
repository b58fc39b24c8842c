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

#include <string>

#include "edit/status.h"
#include "edit/stream_record.h"

namespace tolvik_host {

// Parses the text of a stream file; path only names the file in messages.
// A refusal is invalid input.
Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out);

// The file's text: pretty-printed JSON ending in a line feed.
std::string StreamToText(const StreamRecord& record);

}  // namespace tolvik_host
