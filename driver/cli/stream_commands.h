// The commands of tolvik-host on whole streams and their histories:
// history, undo, new, copy, rename and export (edit/stream_ops.h,
// edit/history.h, view/stream_ops_view.h). Each returns the process's exit
// status as the other commands do (commands.h).
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace tolvik_host {

int HistoryCommand(const HostOptions& options, HostIo& io, const std::string& path);
int UndoCommand(const HostOptions& options, HostIo& io, const std::string& path, const std::string& entry);
// command: "new", "copy" or "rename".
int CreateCommand(const HostOptions& options, HostIo& io, const std::string& command, const std::string& from,
                  const std::string& to);
int ExportCommand(const HostOptions& options, HostIo& io, const std::vector<std::string>& paths);

}  // namespace tolvik_host
