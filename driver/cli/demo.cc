/*
 * Runs a fixed list of edits on a temporary copy of the sample stream. DemoCommand opens the
 * module and checks the store, copies the sample, then sends each entry of kSteps through RunEdit,
 * as the set command does. Each outcome is printed at once as text or collected for one JSON
 * object; the stream is then read back for the closing part and the copy removed unless it is to
 * be kept.
 */
#include "cli/demo.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "edit/edit_path.h"
#include "edit/hook_module.h"
#include "edit/os_files.h"
#include "edit/side_files.h"
#include "edit/stream_file.h"
#include "host/report_core.h"
#include "hostsdk/defprop.h"
#include "view/outcome_json.h"
#include "view/text_view.h"

namespace tolvik_host {
namespace {

// The order matters, because each step edits the stream as the steps before it left it: the third
// clears what the first filled in, and the fifth is refused because the fourth typed a
// temperature. The explanations are fixed text, so a changed step needs its words checked against
// what the hook then does.
const DemoStepText kSteps[] = {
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

// The components that kSteps picks; one added there belongs here too, so that its absence is found
// before the walkthrough starts.
const char* kComponents[] = {"WATER", "NITROGEN", "METHANE"};

Status CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Status::NotFound(from + ": cannot open: " + std::strerror(errno));
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  // Closing flushes what is still buffered, so a write that fails only then is caught by the test
  // below.
  out.close();
  if (!out) return Status::Io(to + ": cannot write: " + std::strerror(errno));
  return Status::Ok();
}

// The store must hold the demo's components, or the walkthrough shows nothing.
Status CheckStore() {
  std::string store;
  Status s = StorePath(store);
  if (!s.ok()) return s;
  std::vector<hostsdk::DefPropEntry> entries;
  if (!(s = hostsdk::ListDefPropObjects(store, &entries)).ok()) return s;
  for (const char* component : kComponents) {
    bool found = false;
    for (const auto& e : entries) found = found || e.component == component;
    if (!found)
      return Status::InvalidInput(store + ": the store lacks \"" + hostsdk::DefaultSetName(component) + "\"");
  }
  return Status::Ok();
}

// Removes the walkthrough's copy and every file that its edits left beside
// it (the stream's lock file and history), then the directory.
void RemoveCopy(const std::string& dir, const std::string& path) {
  (void)os::RemoveFile(path);
  (void)os::RemoveFile(SideFilesOf(path).lock);
  (void)os::RemoveFile(SideFilesOf(path).history);
  (void)os::RemoveDirectory(dir);
}

}  // namespace

// The module and the store are checked before anything is created, so those failures can return
// without cleaning up.
int DemoCommand(const HostOptions& options, HostIo& io, bool keep) {
  HookModule module;
  Status s = OpenModule(options.host, module);
  if (!s.ok()) return Fail(io, s);
  ApplyCacheDir(options.host);
  if (!(s = CheckStore()).ok()) return Fail(io, s);

  std::string dir;
  if (!(s = os::MakeTemporaryDirectory("tolvik-demo-", dir)).ok())
    return Fail(io, s.Prefixed("cannot create a temporary directory: "));
  const std::string path = dir + "/sample-stream.json";
  // Once the directory exists, each way out must call this. With keep it does nothing, even after
  // a failure.
  auto cleanup = [&] {
    if (!keep) RemoveCopy(dir, path);
  };
  if (!(s = CopyFile(SampleStreamPath(), path)).ok()) {
    cleanup();
    return Fail(io, s);
  }

  const bool text = !options.json;
  nlohmann::json steps = nlohmann::json::array();
  if (text) PrintDemoStart(io.out, SampleStreamPath());

  CGReportCore core = MakeReportCore(options.host);
  int number = 0;
  for (const DemoStepText& step : kSteps) {
    ++number;
    // A new answerer for each step starts with a full script, so answers left over from one step
    // do not reach the next. Up to three questions get Yes, and further ones No by the mode; io.in
    // is never read, because the terminal flag is false. The null display keeps boxes from being
    // printed while the hook runs.
    ConsoleAnswerer answerer(AnswerMode::kNo, false, io.in, nullptr, io.err);
    answerer.Script({true, true, true});
    EditContext context;
    context.module = &module;
    context.reportCore = &core;
    context.answerer = &answerer;
    context.trace = options.trace;
    EditOutcome outcome;
    // A failed edit leaves the loop with s still holding the failure, so the final load is skipped
    // and the shared exit below cleans up and reports it.
    if (!(s = RunEdit(context, EditRequest::Set(path, step.slot, step.value), outcome)).ok()) break;
    if (text)
      PrintDemoStep(io.out, number, step, outcome);
    else
      steps.push_back(DemoStepJson(step, outcome));
  }
  StreamRecord final;
  if (s.ok()) s = LoadStreamFile(path, final);
  if (!s.ok()) {
    cleanup();
    return Fail(io, s);
  }

  // A null pointer tells the closing output that the copy is not kept.
  const std::string* keptAt = keep ? &path : nullptr;
  if (text)
    PrintDemoEnd(io.out, final, keptAt);
  else
    PrintJson(io.out, DemoJson(std::move(steps), final, keptAt));
  cleanup();
  return 0;
}

}  // namespace tolvik_host
