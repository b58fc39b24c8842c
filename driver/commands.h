// The commands of tolvik-host. Each returns the process's exit status: 0 when
// the command ran (whatever a hook returned), 2 for an input error, reported
// as one line on the error stream. The commands share the options and the
// program's standard streams through HostContext, which they do not own.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "edit_path.h"
#include "hook_module.h"
#include "host/report_core.h"
#include "status.h"

namespace tolvik_host {

struct HostOptions {
  std::string modulePath;  // empty: the module that the build produced
  AnswerMode answer = AnswerMode::kAsk;
  std::optional<std::string> cacheDir;
  bool userInstance = true;  // false: the report core has none
  uint32_t userInstanceNumber = 1;
  bool trace = false;
  bool json = false;
};

struct HostContext {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool terminal;        // standard input is a terminal
  bool outTerminal;     // standard output is a terminal
};

// Where questions to the person go: standard output when the person reads it
// there, else standard error (the output then being a file, a pipe or JSON).
std::ostream& PromptStream(const HostOptions& options, HostContext& io);

// Writes "tolvik-host: message" to err and returns 2.
int Fail(HostContext& io, const std::string& message);

int ShowCommand(const HostOptions& options, HostContext& io, const std::string& path);
// set and call: the request through the edit path, printed as text as it
// goes, or as one JSON object at the end.
int EditCommand(const HostOptions& options, HostContext& io, const EditRequest& request);
int ComponentsCommand(const HostOptions& options, HostContext& io);
int DefPropBuildCommand(const HostOptions& options, HostContext& io,
                        const std::vector<std::string>& sources, const std::string& dir);

// The module that --module names, or the one that the build produced.
Status OpenModule(const HostOptions& options, HookModule& module);
// The report core that --user-instance and --no-user-instance describe.
CGReportCore MakeReportCore(const HostOptions& options);

// Applies --cache-dir for this process.
void ApplyCacheDir(const HostOptions& options);
// The store that the install registry names ("SystemCacheDir" + "/DefProp").
std::optional<std::string> StorePath();

}  // namespace tolvik_host
