// What tolvik-host prints: the stream table, message boxes as they are shown,
// hook reports as text for a person, and the same as JSON for scripts.
// Stateless functions writing to the stream they are given.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box_answerer.h"
#include "hook_run.h"
#include "stream_file.h"

namespace tolvik_host {

// text in double quotes, with line feeds, tabs, quotes, backslashes and other
// control characters escaped, so that every byte of a value shows.
std::string Quote(const std::string& text);

// A value text split as the host shows it: the value before the first line
// feed and the units after it (trimmed).
struct ShownValue {
  std::string value;
  std::string units;
};
ShownValue SplitValue(const std::string& valueText);

std::vector<std::string> Buttons(unsigned type);
std::string AnswerName(int answer);

void PrintStreamTable(std::ostream& out, const StreamRecord& record);
nlohmann::json StreamJson(const StreamRecord& record);

void PrintBoxShown(std::ostream& out, const ShownBox& box);
void PrintBoxAnswer(std::ostream& out, const ShownBox& box);

// The hook line printed before the call; boxes follow live, then the rest.
void PrintHookHeader(std::ostream& out, const std::string& hook, const std::string& slotName);
void PrintChanges(std::ostream& out, const std::vector<SlotChange>& changes);
// The person's own edit of a slot, before the hook runs.
void PrintEdit(std::ostream& out, const SlotChange& edit);
void PrintReportBody(std::ostream& out, const HookReport& report);

nlohmann::json SlotJson(const SlotRecord& slot);
nlohmann::json ReportJson(const HookReport& report);

}  // namespace tolvik_host
