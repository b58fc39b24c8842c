// The commands of tolvik-host. Each returns the process's exit status: 0 when
// the command ran (whatever a hook returned), else the exit status of the
// failure's kind (view/status_mapping.h: 2), said as one line on the error
// stream. The commands share the options and the program's standard streams,
// which they do not own.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "edit/edit_path.h"

namespace tolvik_host {

// Where questions to the person go: standard output when the person reads it
// there, else standard error (the output then being a file, a pipe or JSON).
std::ostream& PromptStream(const HostOptions& options, HostIo& io);

int ShowCommand(const HostOptions& options, HostIo& io, const std::string& path);
// set, call and convert: the request through the edit path, printed as text
// as it goes, or as one JSON object at the end. A set refused because its
// value held its units says the command line that was meant.
int EditCommand(const HostOptions& options, HostIo& io, const EditRequest& request);
int ComponentsCommand(const HostOptions& options, HostIo& io);
// defprop build warns of the checks' findings and builds; with strict, a
// finding refuses the build. defprop check builds nothing and answers the
// failure's exit status on any finding.
int DefPropBuildCommand(const HostOptions& options, HostIo& io, const std::vector<std::string>& sources,
                        const std::string& dir, bool strict);
int DefPropCheckCommand(const HostOptions& options, HostIo& io, const std::vector<std::string>& sources);

}  // namespace tolvik_host
