// The datasheet page and the page shown without the run's secret: plain
// HTML with their CSS and JavaScript inline, built into the program from
// page/*.html. "{{NONCE}}" marks where each answer puts its script nonce,
// "{{ESCAPED}}" where the server puts the table of the characters shown
// escaped (hostsdk/text_quote.h), as a JSON array of [first, last] pairs.
#pragma once

namespace tolvik_host {

extern const char kDatasheetPage[];
extern const char kKeyNeededPage[];

}  // namespace tolvik_host
