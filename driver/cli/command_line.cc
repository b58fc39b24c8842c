/*
 * Turns argv into a CommandLine. Options and subcommands are first declared to CLI11, each bound
 * to the variable that receives its value; the arguments then pass through NegativeNumberArgs,
 * CLI11 parses that copy, and the parsed texts are given their own spelling back. Only after that
 * are the values that need a second step converted (answer mode, user instance, the list given to
 * defprop build) and the chosen command recorded. Help and refusals end in a returned exit status,
 * the refusals by way of Fail.
 */
#include "cli/command_line.h"

#include <iostream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/arguments.h"
#include "view/status_mapping.h"
#include "view/text_view.h"

namespace tolvik_host {
namespace {

// Whether a refused command line holds, before any "--", an argument that
// begins with one minus sign and is neither a negative number nor "-h": most
// likely a value such as "-see notes-" that the parser took for an option.
bool HasDashValue(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Arguments after "--" are positional to the parser whatever they begin with, so none of them
    // can have been mistaken for an option.
    if (arg == "--") return false;
    // The size test lets a lone "-" pass. "-see notes-" gives true, while "-40", "-h" and "--json"
    // do not.
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h" && !IsNegativeNumber(arg)) return true;
  }
  return false;
}

}  // namespace

int Fail(HostIo& io, const Status& status) {
  PrintError(io.err, status.message());
  return ExitStatus(status);
}

// Options that are not given leave their targets untouched, so the defaults are the initializers
// of HostOptions, ServeArgs and CommandLine; pass a freshly made line. After a refusal line may be
// partly filled and is not to be used.
std::optional<int> ParseCommandLine(int argc, char** argv, HostIo& io, CommandLine& line) {
  HostOptions& options = line.options;
  CLI::App app{"tolvik-host: loads the Tolvik module, keeps streams in JSON files and calls its "
               "update hooks as the host does."};
  // Exactly one command must be given, so at most one of the subcommands below is ever filled in.
  app.require_subcommand(1);
  // Lets the program's options stand after the command too, as in "show a.json --json".
  // Subcommands copy this setting and the one below from their parent when they are added, so both
  // must be set before the first add_subcommand.
  app.fallthrough();
  // "/path" is a path, never an option (CLI11 reads it as one on Windows by
  // default).
  app.allow_windows_style_options(false);

  // CLI11 writes into these locals during the parse; they are carried over into line once it has
  // succeeded. They must therefore live until app.parse has returned.
  std::string answer;
  unsigned long userInstance = 1;
  app.add_option("--module", options.host.modulePath,
                 "The module to load (default: " + std::string(DefaultModulePath()) + ")");
  app.add_option("--answer", answer, "Answer every Yes/No message box")->check(CLI::IsMember({"yes", "no"}));
  app.add_option("--cache-dir", options.host.cacheDir,
                 "The system cache directory holding the default property store DefProp");
  // The upper bound is the largest uint32_t, so the cast after the parse loses nothing: 4294967296
  // is refused instead of wrapping to 0.
  auto* instance = app.add_option("--user-instance", userInstance, "The report core's user instance (default 1)")
                       ->check(CLI::Range(0ul, 4294967295ul));
  bool noUserInstance = false;
  auto* noInstance = app.add_flag("--no-user-instance", noUserInstance, "The report core has no user instance");
  // Giving both options is refused, so neither has to win over the other.
  instance->excludes(noInstance);
  app.add_flag("--trace", options.trace, "Print every host call that the module makes during the hook");
  app.add_flag("--json", options.json, "Print the outcome as one JSON object");

  auto* show = app.add_subcommand("show", "Print a stream as a table");
  // Several subcommands bind their first argument to the same line.path. They cannot overwrite
  // each other, since only one command is accepted per run.
  show->add_option("STREAM", line.path, "The stream file")->required();

  auto* set = app.add_subcommand("set", "Edit a slot as a person does, call its hook and save the stream");
  set->add_option("STREAM", line.path, "The stream file")->required();
  set->add_option("SLOT", line.slot, "The slot's name, e.g. \"TEMPERATURE\"")->required();
  set->add_option("VALUE", line.value, "The new value")->required();
  // Positional arguments are filled in the order in which they are added, so the optional one has
  // to come last: "set a.json TEMPERATURE 80 C" puts "80" in value and "C" in units, and without
  // "C" units stays unset.
  set->add_option("UNITS", line.units, "Its units (default: the units the slot has)");
  set->add_flag("--raw", line.raw,
                "Store the value and units as given, unchecked against what the slot holds (to try hooks on odd "
                "input)");

  auto* call = app.add_subcommand("call", "Call one hook on the stream as it is and save the stream");
  call->add_option("STREAM", line.path, "The stream file")->required();
  call->add_option("HOOK", line.hook, "The hook's export name, e.g. \"PFCUpdate\"")->required();
  call->add_option("SLOT", line.callSlot, "The slotName passed (default: the hook's own slot)");

  auto* convert = app.add_subcommand(
      "convert", "Rewrite a slot's number in other units (a mass flow with the other mass flows); calls no hook");
  convert->add_option("STREAM", line.path, "The stream file")->required();
  convert->add_option("SLOT", line.slot, "The slot's name, e.g. \"TEMPERATURE\"")->required();
  convert->add_option("UNITS", line.toUnits, "The new units, e.g. \"C\"")->required();

  auto* history = app.add_subcommand("history", "Print the stream's history: every edit, oldest first");
  history->add_option("STREAM", line.path, "The stream file")->required();

  auto* undo = app.add_subcommand(
      "undo", "Undo an edit from the stream's history, if its slots still hold what it left; calls no hook");
  undo->add_option("STREAM", line.path, "The stream file")->required();
  undo->add_option("--entry", line.entry, "The history entry to undo (default: the newest edit not undone)");

  auto* make = app.add_subcommand(
      "new", "Make a new stream from a template: its slots with values cleared to their units, tags 0, no facets");
  make->add_option("TEMPLATE", line.path, "The template stream file")->required();
  make->add_option("NEW", line.to, "The new stream file (must not exist)")->required();

  auto* copy = app.add_subcommand("copy", "Copy a stream into a new file, with a history of its own");
  copy->add_option("STREAM", line.path, "The stream file")->required();
  copy->add_option("NEW", line.to, "The new stream file (must not exist)")->required();

  auto* rename = app.add_subcommand("rename", "Rename a stream file, its history moved along; never overwrites");
  rename->add_option("STREAM", line.path, "The stream file")->required();
  rename->add_option("NEW", line.to, "Its new name (must not exist)")->required();

  auto* exporting = app.add_subcommand(
      "export", "Print streams as CSV for a spreadsheet: value, units and marker of each slot, streams side by side");
  // One file at least; the negative maximum means no upper limit.
  exporting->add_option("STREAM", line.streams, "The stream files")->required()->expected(1, -1);

  auto* components = app.add_subcommand(
      "components", "List the default property sets in the store with their phase case, state and source");

  auto* defprop = app.add_subcommand("defprop", "Work with default property stores");
  // "defprop" alone satisfies the outer demand for a command but does nothing itself, so it needs
  // one of its own: build or check.
  defprop->require_subcommand(1);
  std::vector<std::string> buildArgs;
  auto* build = defprop->add_subcommand("build", "Build DIR/DefProp from default property source files");
  // Sources and directory arrive in one list of at least two entries, and the last is split off as
  // the directory after the parse.
  build->add_option("SOURCE_AND_DIR", buildArgs,
                    "SOURCE... DIR: the default property source files, then the directory of the store")
      ->required()
      ->expected(2, -1);
  build->add_flag("--strict", line.strict, "Refuse the build, building nothing, on any finding of the checks");
  auto* check = defprop->add_subcommand(
      "check", "Check default property source files and build nothing; exit status 2 on any finding");
  check->add_option("SOURCE", line.sources, "The default property source files")->required()->expected(1, -1);

  auto* demo = app.add_subcommand("demo", "Guided walkthrough on a copy of the sample stream");
  demo->add_flag("--keep", line.keep, "Keep the copy of the stream and say where it is");

  ServeArgs& serveArgs = line.serve;
  auto* serve = app.add_subcommand("serve", "Serve the streams of a folder as datasheets in the browser");
  serve->add_option("DIR", serveArgs.dir, "The folder (default: a fresh copy of the sample streams)");
  serve->add_option("--port", serveArgs.port, "The port (default 8517; 0 picks a free one)");
  serve->add_option("--bind", serveArgs.bind, "The address to listen on (default 127.0.0.1, this machine only)");
  serve->add_option("--box-timeout", serveArgs.boxTimeoutSeconds,
                    "Seconds a message box waits for the page's answer (default 120)");
  serve->add_option("--lock-wait", serveArgs.lockWaitSeconds,
                    "Seconds an edit waits for a stream that another edit holds (default 5)");
  serve->add_option("--workers", serveArgs.workers, "Threads that read stream files and the store for the page (default 4, 2 to 256)");

  NegativeNumberArgs negatives;
  std::vector<std::string> args =
      negatives.Protect(argc, argv, {"--module", "--answer", "--cache-dir", "--user-instance", "--port", "--bind",
                                        "--box-timeout", "--lock-wait", "--workers"});
  // These pointers borrow the text held in args, so args must not change or go away before the
  // parse is over.
  std::vector<const char*> protectedArgv;
  for (const std::string& a : args) protectedArgv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(protectedArgv.size()), protectedArgv.data());
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help by throwing as well, with exit code 0; app.exit then prints
    // the help on io.out.
    if (e.get_exit_code() == 0) return app.exit(e, io.out, io.err);  // --help
    std::string message = negatives.RestoreIn(e.what());
    if (HasDashValue(argc, argv)) message += R"( (a value that begins with "-" must follow "--": set STREAM SLOT -- VALUE))";
    return Fail(io, Status::InvalidInput(message));
  }
  for (std::string* text : {&line.path, &line.slot, &line.value, &line.hook, &line.toUnits, &options.host.modulePath,
                            &line.to, &line.entry})
    negatives.Restore(*text);
  negatives.Restore(line.units);
  negatives.Restore(line.callSlot);
  negatives.Restore(options.host.cacheDir);
  negatives.Restore(buildArgs);
  negatives.Restore(line.streams);
  negatives.Restore(line.sources);
  negatives.Restore(serveArgs.dir);
  negatives.Restore(serveArgs.bind);

  // The IsMember check has let only "yes" and "no" through; without --answer neither line applies
  // and the mode stays kAsk.
  if (answer == "yes") options.answer = AnswerMode::kYes;
  if (answer == "no") options.answer = AnswerMode::kNo;
  // The flag says the opposite of the setting. With --no-user-instance the number below is still
  // written, as the default 1.
  options.host.userInstance = !noUserInstance;
  options.host.userInstanceNumber = static_cast<uint32_t>(userInstance);

  // A subcommand converts to true when it was on the command line. For defprop its two subcommands
  // are tested, not defprop itself, as they are what can be run.
  if (*show) {
    line.command = Command::kShow;
  } else if (*set) {
    line.command = Command::kSet;
  } else if (*call) {
    line.command = Command::kCall;
  } else if (*convert) {
    line.command = Command::kConvert;
  } else if (*history) {
    line.command = Command::kHistory;
  } else if (*undo) {
    line.command = Command::kUndo;
  } else if (*make) {
    line.command = Command::kNew;
  } else if (*copy) {
    line.command = Command::kCopy;
  } else if (*rename) {
    line.command = Command::kRename;
  } else if (*exporting) {
    line.command = Command::kExport;
  } else if (*components) {
    line.command = Command::kComponents;
  } else if (*build) {
    line.command = Command::kDefPropBuild;
    // The list has at least two entries, so back() is valid and one source or more remains: "a.txt
    // b.txt out" gives dir "out" and sources "a.txt" and "b.txt". The directory must be taken off
    // before the list is moved.
    line.dir = buildArgs.back();
    buildArgs.pop_back();
    line.sources = std::move(buildArgs);
  } else if (*check) {
    line.command = Command::kDefPropCheck;
  } else if (*demo) {
    line.command = Command::kDemo;
  } else if (*serve) {
    line.command = Command::kServe;
  } else {
    return Fail(io, Status::InvalidInput("no command given; see --help"));
  }
  return std::nullopt;
}

}  // namespace tolvik_host
