#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "hook_module.h"
#include "hook_run.h"
#include "host/install_registry.h"
#include "host/report_core.h"
#include "hostsdk/defprop.h"
#include "hostsdk/install_settings.h"
#include "printing.h"
#include "slot_edit.h"
#include "stream_file.h"
#include "suggest.h"

namespace tolvik_host {
namespace {

// A run that has to wait for another editor says so when a person watches.
StreamLockOptions EditLockOptions(HostContext& io, const std::string& path) {
  StreamLockOptions lock;
  lock.wait = DefaultLockWait();
  if (::isatty(STDERR_FILENO) == 1)
    lock.onWait = [&io, path, wait = lock.wait](const std::string& note) {
      io.err << "tolvik-host: " << path << ": another program is editing it" << (note.empty() ? "" : " (" + note + ")")
             << "; waiting up to " << wait.count() / 1000.0 << " s\n" << std::flush;
    };
  return lock;
}

CGReportCore MakeReportCore(const HostOptions& options) {
  return options.userInstance ? CGReportCore(options.userInstanceNumber) : CGReportCore();
}

// Everything a set or call needs before the hook runs; the lock is held from
// before the load until the save is done.
struct Prepared {
  StreamLock lock;
  std::string doing;  // the lock's note while no question waits
  HookModule module;
  StreamRecord record;
  hostsdk::Stream stream;
};

Status Prepare(const HostOptions& options, HostContext& io, const std::string& command, const std::string& path,
               Prepared& p) {
  p.doing = "tolvik-host " + command + ", process " + std::to_string(::getpid());
  Status s = LockStreamForEdit(path, p.doing, EditLockOptions(io, path), p.lock);
  if (!s.ok()) return s;
  s = LoadStreamFile(path, p.record);
  if (!s.ok()) return s;
  s = p.module.Open(options.modulePath.empty() ? DefaultModulePath() : options.modulePath);
  if (!s.ok()) return s;
  ApplyCacheDir(options);
  ToHostStream(p.record, p.stream);
  return Status::Ok();
}

HookReport Run(const HostOptions& options, HostContext& io, Prepared& p, const std::string& hook,
               const std::string& slotName) {
  if (!options.json) PrintHookHeader(io.out, hook, slotName);
  BoxAnswerer answerer(options.answer, io.terminal, io.in, options.json ? nullptr : &io.out,
                       PromptStream(options, io));
  answerer.OnAsk([&p](bool asking) {
    p.lock.Publish(asking ? "a question is waiting on a terminal for " + p.doing : p.doing);
  });
  CGReportCore core = MakeReportCore(options);
  RunOptions run;
  run.reportCore = &core;
  run.answerer = &answerer;
  run.trace = options.trace;
  return RunHook(p.module.Find(hook), hook, slotName, p.stream, run);
}

Status Save(const std::string& path, Prepared& p) {
  p.record.slots = SlotsOf(p.stream);
  return SaveStreamFile(path, p.record);
}

}  // namespace

int Fail(HostContext& io, const std::string& message) {
  io.err << "tolvik-host: " << message << "\n";
  return 2;
}

std::ostream& PromptStream(const HostOptions& options, HostContext& io) {
  return !options.json && io.outTerminal ? io.out : io.err;
}

void ApplyCacheDir(const HostOptions& options) {
  if (options.cacheDir) hostsdk::SetInstallDir("SystemCacheDir", options.cacheDir->c_str());
}

std::optional<std::string> StorePath() {
  char buffer[4096];
  if (!TevRegGetInstallDir("SystemCacheDir", buffer, sizeof buffer)) return std::nullopt;
  return std::string(buffer) + "/DefProp";
}

int ShowCommand(const HostOptions& options, HostContext& io, const std::string& path) {
  StreamRecord record;
  Status s = LoadStreamFile(path, record);
  if (!s.ok()) return Fail(io, s.message());
  if (options.json)
    io.out << StreamJson(record).dump(2) << "\n";
  else
    PrintStreamTable(io.out, record);
  return 0;
}

int SetCommand(const HostOptions& options, HostContext& io, const std::string& path,
               const std::string& slot, const std::string& value,
               const std::optional<std::string>& units) {
  Prepared p;
  Status s = Prepare(options, io, "set", path, p);
  if (!s.ok()) return Fail(io, s.message());

  SlotChange edit;
  s = EditSlot(p.stream, slot, value, units, edit);
  if (!s.ok()) return Fail(io, path + ": " + s.message());
  if (!options.json) {
    PrintEdit(io.out, edit);
  }

  const HookInfo* hook = HookForSlot(slot);
  std::optional<HookReport> report;
  if (hook) {
    report = Run(options, io, p, hook->name, slot);
    if (!options.json) PrintReportBody(io.out, *report);
  } else if (!options.json) {
    io.out << "slot " << Quote(slot) << " has no hook; the value is stored only\n";
  }

  s = Save(path, p);
  if (!s.ok()) return Fail(io, s.message());

  if (options.json) {
    nlohmann::json j = report ? ReportJson(*report) : nlohmann::json{{"hook", nullptr}, {"result", nullptr},
                                                                     {"messages", nlohmann::json::array()},
                                                                     {"changes", nlohmann::json::array()}};
    j["command"] = "set";
    j["file"] = path;
    j["edit"] = {{"slot", slot}, {"before", SlotJson(*edit.before)}, {"after", SlotJson(*edit.after)}};
    j["saved"] = true;
    io.out << j.dump(2) << "\n";
  } else {
    io.out << "saved " << path << "\n";
  }
  return 0;
}

int CallCommand(const HostOptions& options, HostContext& io, const std::string& path,
                const std::string& hook, const std::optional<std::string>& slot) {
  const HookInfo* info = HookNamed(hook);
  if (!info) {
    std::vector<std::string> names;
    for (const HookInfo& h : kHooks) names.push_back(h.name);
    return Fail(io, "no hook is called " + Quote(hook) + "; closest: " + ClosestNames(hook, names, 1)[0]);
  }
  Prepared p;
  Status s = Prepare(options, io, "call", path, p);
  if (!s.ok()) return Fail(io, s.message());

  HookReport report = Run(options, io, p, info->name, slot ? *slot : info->slot);
  if (!options.json) PrintReportBody(io.out, report);

  s = Save(path, p);
  if (!s.ok()) return Fail(io, s.message());
  if (options.json) {
    nlohmann::json j = ReportJson(report);
    j["command"] = "call";
    j["file"] = path;
    j["saved"] = true;
    io.out << j.dump(2) << "\n";
  } else {
    io.out << "saved " << path << "\n";
  }
  return 0;
}

int ComponentsCommand(const HostOptions& options, HostContext& io) {
  ApplyCacheDir(options);
  std::optional<std::string> store = StorePath();
  if (!store) return Fail(io, "the install registry has no \"SystemCacheDir\"");
  std::vector<hostsdk::DefPropEntry> entries;
  hostsdk::DefPropStatus s = hostsdk::ListDefPropObjects(*store, &entries);
  if (!s.ok) return Fail(io, s.message);

  // The default property sets are the objects that PFCUpdate opens, named
  // after their component; the rest are shared parents that they inherit from.
  static const std::string kSetSuffix = " - Default";
  std::vector<const hostsdk::DefPropEntry*> sets;
  for (const auto& e : entries) {
    if (e.name.size() > kSetSuffix.size() && e.name.compare(e.name.size() - kSetSuffix.size(), kSetSuffix.size(), kSetSuffix) == 0)
      sets.push_back(&e);
  }
  const size_t parents = entries.size() - sets.size();

  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto* e : sets) {
      list.push_back({{"name", e->name},
                      {"component", e->name.substr(0, e->name.size() - kSetSuffix.size())},
                      {"phase", hostsdk::PhaseCaseName(e->phase)}});
    }
    io.out << nlohmann::json{{"store", *store}, {"sets", std::move(list)}, {"parents", parents}}.dump(2) << "\n";
    return 0;
  }
  io.out << "store " << *store << " (default property sets: " << sets.size() << ", shared parents: " << parents
         << ")\n";
  size_t width = 4;
  for (const auto* e : sets) width = std::max(width, e->name.size());
  io.out << "NAME" << std::string(width - 4 + 2, ' ') << "PHASE\n";
  for (const auto* e : sets)
    io.out << e->name << std::string(width - e->name.size() + 2, ' ') << hostsdk::PhaseCaseName(e->phase) << "\n";
  return 0;
}

int DefPropBuildCommand(const HostOptions& options, HostContext& io,
                        const std::vector<std::string>& sources, const std::string& dir) {
  // The builder creates DIR once the sources have parsed, so a refused build
  // leaves nothing behind.
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Fail(io, dir + ": not a directory");
  const std::string store = dir + "/DefProp";
  hostsdk::DefPropStatus s = hostsdk::BuildDefPropStore(sources, store);
  if (!s.ok) return Fail(io, s.message);
  std::vector<hostsdk::DefPropEntry> entries;
  hostsdk::ListDefPropObjects(store, &entries);
  if (options.json)
    io.out << nlohmann::json{{"store", store}, {"objects", entries.size()}}.dump(2) << "\n";
  else
    io.out << "built " << store << " (" << entries.size() << " objects)\n";
  return 0;
}

}  // namespace tolvik_host
