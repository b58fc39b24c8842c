/*
 * Plays a fixed list of slot edits on a temporary copy of the sample stream and reports what each
 * hook did, as running text or as one JSON object at the end. The file is what carries the stream
 * from step to step: each step loads it, types a value, runs the slot's hook and saves, so later
 * steps build on earlier ones. The module and the store are checked before the temporary directory
 * is made; after that, each return is preceded by cleanup.
 */
#include "demo.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "hook_module.h"
#include "hook_run.h"
#include "host/report_core.h"
#include "hostsdk/defprop.h"
#include "loc_codes.h"
#include "printing.h"
#include "slot_edit.h"
#include "stream_file.h"

namespace tolvik_host {
namespace {

// One edit of the walkthrough: value is typed into slot. The title appears in both kinds of
// output, the note only in the text.
struct Step {
  const char* title;
  const char* slot;
  const char* value;
  const char* note;  // what to look at afterwards
};

// The order matters, as the notes tell: the flow typed in step 2 has to survive the component
// change of step 3, and the temperature typed in step 4 is what blocks the defaults in step 5.
// Moving a step makes its note untrue.
const Step kSteps[] = {
    {"Pick a liquid component", "PRIMARY FLUID COMPONENT", "WATER",
     "The liquid defaults of WATER fill the empty slots, each converted into the units the slot "
     "carries and marked 2006 (defaulted); the molecular weight is marked 2001 (computed)."},
    {"Change a phase flow", "LIQUID MASS FLOW", "2500",
     "The total mass flow follows the sum of the phase flows: written with tag 2001 and marked 2001 "
     "(computed). The flows are added as numbers, so keep them in one unit."},
    {"Pick a vapor component", "PRIMARY FLUID COMPONENT", "NITROGEN",
     "Every slot marked 2006 was cleared to its units (2005) and the vapor slots filled anew. The "
     "liquid-only slots stay cleared. The liquid mass flow that you typed (marked 2000, user) "
     "and the computed total (marked 2001) are no defaults and stay as they are, so the total "
     "does not yet count the new vapor flow: the next change of a phase flow recomputes it."},
    {"Type a temperature", "TEMPERATURE", "80",
     "The temperature is now yours (2000); the temperature hook does nothing."},
    {"Pick a component after typing the temperature", "PRIMARY FLUID COMPONENT", "METHANE",
     "The defaults are refused: a temperature that you gave blocks them, so the hook returns 0 and "
     "changes nothing."},
    {"Change the base stream", "BASE STREAM", "S-200",
     "The hook asks first; the demo answers Yes. The value is written back with \"$\" in front and "
     "tag 2001."},
};

// Keep this in line with the components typed in kSteps, since CheckStore looks for these names
// only.
const char* kComponents[] = {"WATER", "NITROGEN", "METHANE"};

// Joins value and units, then passes them through Quote and drops the enclosing quote marks. A
// value of 80 with units F shows as 80 F; with no value it shows as (none) F.
std::string Shown(const SlotRecord& slot) {
  ShownValue v = SplitValue(slot.value);
  std::string value = v.value.empty() ? "(none)" : v.value;
  if (!v.units.empty()) value += " " + v.units;
  std::string q = Quote(value);
  return q.substr(1, q.size() - 2);
}

void PrintCompactChanges(std::ostream& out, const std::vector<SlotChange>& changes) {
  if (changes.empty()) {
    out << "    nothing changed\n";
    return;
  }
  // The widths start at the lengths of the headings SLOT, BEFORE and AFTER and only grow, so pad
  // never gets a text longer than its width; the unsigned subtraction there would wrap.
  size_t wName = 4, wBefore = 6, wAfter = 5;
  for (const SlotChange& c : changes) {
    wName = std::max(wName, c.after->name.size());
    wBefore = std::max(wBefore, Shown(*c.before).size());
    wAfter = std::max(wAfter, Shown(*c.after).size());
  }
  auto pad = [](const std::string& s, size_t w) { return s + std::string(w - s.size() + 2, ' '); };
  out << "    " << pad("SLOT", wName) << pad("BEFORE", wBefore) << pad("AFTER", wAfter)
      << "TAG   LOCATION\n";
  for (const SlotChange& c : changes) {
    // The tag column is six wide, like its heading: 2006 is followed by two spaces, and a tag of
    // six or more digits still gets one.
    std::string tag = std::to_string(c.after->tag);
    out << "    " << pad(c.after->name, wName) << pad(Shown(*c.before), wBefore)
        << pad(Shown(*c.after), wAfter) << tag << std::string(tag.size() < 6 ? 6 - tag.size() : 1, ' ')
        << DescribeLoc(ReadLoc(c.after->facets)) << "\n";
  }
}

Status CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Status::Error(from + ": cannot open: " + std::strerror(errno));
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  // Closing flushes the buffer, so a write that fails only at the end, as on a full disk, is
  // caught by the check below.
  out.close();
  if (!out) return Status::Error(to + ": cannot write: " + std::strerror(errno));
  return Status::Ok();
}

// The store must hold the demo's components, or the walkthrough shows nothing.
Status CheckStore() {
  std::optional<std::string> store = StorePath();
  if (!store) return Status::Error("the install registry has no \"SystemCacheDir\"");
  std::vector<hostsdk::DefPropEntry> entries;
  hostsdk::DefPropStatus s = hostsdk::ListDefPropObjects(*store, &entries);
  if (!s.ok) return Status::Error(s.message);
  for (const char* component : kComponents) {
    bool found = false;
    for (const auto& e : entries) found = found || e.component == component;
    if (!found) return Status::Error(*store + ": the store lacks \"" + hostsdk::DefaultSetName(component) + "\"");
  }
  return Status::Ok();
}

}  // namespace

const char* SampleStreamPath() { return TOLVIK_HOST_SAMPLE_STREAM; }

int DemoCommand(const HostOptions& options, HostContext& io, bool keep) {
  HookModule module;
  Status s = module.Open(options.modulePath.empty() ? DefaultModulePath() : options.modulePath);
  if (!s.ok()) return Fail(io, s.message());
  ApplyCacheDir(options);
  if (!(s = CheckStore()).ok()) return Fail(io, s.message());

  // An empty TMPDIR counts as unset.
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvik-demo-XXXXXX";
  // mkdtemp replaces the X characters inside dir itself, so path can only be built after this
  // call.
  if (!mkdtemp(dir.data())) return Fail(io, "cannot create a temporary directory: " + std::string(std::strerror(errno)));
  const std::string path = dir + "/sample-stream.json";
  auto cleanup = [&] {
    if (keep) return;
    // The file goes first because rmdir removes only an empty directory; a step that wrote another
    // file there would have to be matched here. With keep, both stay even after a failure.
    unlink(path.c_str());
    rmdir(dir.c_str());
  };
  if (!(s = CopyFile(SampleStreamPath(), path)).ok()) {
    cleanup();
    return Fail(io, s.message());
  }

  const bool text = !options.json;
  nlohmann::json steps = nlohmann::json::array();
  if (text) io.out << "Walkthrough on a copy of the sample stream (" << SampleStreamPath() << ")\n";

  int number = 0;
  for (const Step& step : kSteps) {
    ++number;
    StreamRecord record;
    hostsdk::Stream stream;
    // Each break in this loop leaves its failure in s, which the check after the loop reports once
    // the copy is cleaned up.
    if (!(s = LoadStreamFile(path, record)).ok()) break;
    ToHostStream(record, stream);

    SlotChange edit;
    if (!(s = EditSlot(stream, step.slot, step.value, std::nullopt, edit)).ok()) break;
    // Each slot in kSteps needs a hook of its own, since the result is dereferenced below.
    const HookInfo* hook = HookForSlot(step.slot);

    if (text) {
      io.out << "\n" << number << ". " << step.title << ": " << step.slot << " = " << step.value << "\n";
      io.out << "   You type " << Quote(SplitValue(edit.after->value).value) << " into " << step.slot
             << "; the host calls " << hook->name << ".\n";
    }
    std::ostringstream live;  // boxes as shown, indented below
    BoxAnswerer answerer(AnswerMode::kNo, false, io.in, text ? &live : nullptr, io.err);
    // The answerer is new in each step, so script answers left unused do not carry over to the
    // next.
    answerer.Script({true, true, true});
    CGReportCore core = options.userInstance ? CGReportCore(options.userInstanceNumber) : CGReportCore();
    RunOptions run;
    run.reportCore = &core;
    run.answerer = &answerer;
    run.trace = options.trace;
    HookReport report = RunHook(module.Find(hook->name), hook->name, step.slot, stream, run);

    // The edit and the hook worked on stream; only the slots go back, so the record's other fields
    // are saved as they were loaded.
    record.slots = SlotsOf(stream);
    if (!(s = SaveStreamFile(path, record)).ok()) break;

    if (text) {
      std::istringstream lines(live.str());
      for (std::string line; std::getline(lines, line);) io.out << "   " << line << "\n";
      io.out << "   " << hook->name << " returned " << report.result << ".\n";
      // The typed edit comes first, then the hook's changes. A slot found in both gets two rows,
      // which shows the typed value and what the hook made of it.
      std::vector<SlotChange> all = {edit};
      all.insert(all.end(), report.changes.begin(), report.changes.end());
      PrintCompactChanges(io.out, all);
      io.out << "   " << step.note << "\n";
      if (report.traced) {
        io.out << "   trace (" << report.trace.size() << " host calls):\n";
        for (size_t i = 0; i < report.trace.size(); ++i)
          io.out << "     " << (i + 1) << ". " << report.trace[i].op << " " << report.trace[i].detail << "\n";
      }
    } else {
      // The report covers the hook alone, so the step's title and the typed edit are added to it
      // here.
      nlohmann::json j = ReportJson(report);
      j["step"] = step.title;
      j["edit"] = {{"slot", step.slot}, {"before", SlotJson(*edit.before)}, {"after", SlotJson(*edit.after)}};
      steps.push_back(std::move(j));
    }
  }
  if (!s.ok()) {
    cleanup();
    return Fail(io, s.message());
  }

  StreamRecord final;
  LoadStreamFile(path, final);
  if (text) {
    io.out << "\nThe stream at the end:\n";
    PrintStreamTable(io.out, final);
    if (keep) io.out << "\nThe copy is kept at " << path << "\n";
  } else {
    nlohmann::json j = {{"command", "demo"}, {"steps", std::move(steps)}, {"final", StreamJson(final)}};
    if (keep) j["file"] = path;
    io.out << j.dump(2) << "\n";
  }
  cleanup();
  return 0;
}

}  // namespace tolvik_host
