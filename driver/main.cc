// tolvik-host: the stand-in host application. It loads the module, keeps
// streams in JSON files and lets a person drive the update hooks.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "arguments.h"
#include "commands.h"
#include "demo.h"
#include "hook_module.h"
#include "serve_command.h"

using namespace tolvik_host;

namespace {

// Whether a refused command line holds, before any "--", an argument that
// begins with one minus sign and is neither a negative number nor "-h": most
// likely a value such as "-see notes-" that the parser took for an option.
bool HasDashValue(int argc, const char* const* argv) {
  // Starts at 1 because argv[0] is the program's own name, which may begin with anything.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Whatever follows "--" is positional to the parser, so a dash there cannot be what it
    // refused, and the search ends without a hint.
    if (arg == "--") return false;
    // The size test comes first because arg[1] is read right after it, and it also lets a lone "-"
    // pass. "-see" counts, "--json" fails on its second character, and "-5" is left to
    // IsNegativeNumber.
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h" && !IsNegativeNumber(arg)) return true;
  }
  return false;
}

#ifndef TOLVIK_HOST_SERVES
// Runs the same command line in tolvik-host-serve, which lies beside this
// program; it keeps this process (its id, its terminal, its signals).
int RunServer(HostContext& io, char** argv) {
  // readlink writes no terminating zero, so the string below is built from the returned length n
  // and never from the buffer alone.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Fail(io, "cannot find the datasheet server: " + std::string(std::strerror(errno)));
  std::string server(self, static_cast<size_t>(n));
  // Keeps everything up to and including the last slash and replaces the program's name:
  // "/opt/t/tolvik-host" becomes "/opt/t/tolvik-host-serve". The name is thus found beside the
  // running binary whatever the current directory or PATH is.
  server = server.substr(0, server.rfind('/') + 1) + "tolvik-host-serve";
  ::execv(server.c_str(), argv);
  // execv returns only when it fails, so this line is the error path alone; on success the process
  // is already running the server.
  return Fail(io, "cannot start the datasheet server " + server + ": " + std::strerror(errno));
}
#endif

}  // namespace

// Declares the whole command line, parses a protected copy of argv, restores the protected texts,
// turns the flags into HostOptions and then runs exactly one command, whose result is the exit
// code. A new positional or text option needs its place in each of these steps: the declaration,
// the restoring and the dispatch.
int main(int argc, char** argv) {
  // A save that meets the file-size limit must fail with EFBIG and leave the
  // old stream in place, not kill the process half-way.
  signal(SIGXFSZ, SIG_IGN);

  HostContext io{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
  HostOptions options;

  CLI::App app{"tolvik-host: loads the Tolvik module, keeps streams in JSON files and calls its "
               "update hooks as the host does."};
  // Makes a line without a command a parse error, and also a line with two, so the variables that
  // several commands share below are filled by one command only.
  app.require_subcommand(1);
  // Lets a global option stand after the command, as in "set FILE SLOT 5 --json". Subcommands copy
  // this setting from their parent when they are added, so it must come before the first
  // add_subcommand.
  app.fallthrough();

  std::string answer;
  unsigned long userInstance = 1;
  // options.modulePath is bound directly, so without --module it keeps whatever HostOptions starts
  // with; the default path named here is help text only.
  app.add_option("--module", options.modulePath, "The module to load (default: " + std::string(DefaultModulePath()) + ")");
  app.add_option("--answer", answer, "Answer every Yes/No message box")
      ->check(CLI::IsMember({"yes", "no"}));
  app.add_option("--cache-dir", options.cacheDir,
                 "The system cache directory holding the default property store DefProp");
  // Parsed into an unsigned long and limited to 0 through 4294967295, so that the cast to uint32_t
  // further down cannot cut a number short.
  auto* instance = app.add_option("--user-instance", userInstance,
                                  "The report core's user instance (default 1)")
                       ->check(CLI::Range(0ul, 4294967295ul));
  bool noUserInstance = false;
  auto* noInstance = app.add_flag("--no-user-instance", noUserInstance, "The report core has no user instance");
  // Giving both options is a parse error, so neither silently wins over the other.
  instance->excludes(noInstance);
  app.add_flag("--trace", options.trace, "Print every host call that the module makes during the hook");
  app.add_flag("--json", options.json, "Print the outcome as one JSON object");

  // Shared by show, set and call, each of which binds the ones it needs. The optionals tell an
  // argument that was left out from one given as empty text.
  std::string path, slot, value, hook;
  std::optional<std::string> units, callSlot;

  auto* show = app.add_subcommand("show", "Print a stream as a table");
  show->add_option("STREAM", path, "The stream file")->required();

  auto* set = app.add_subcommand("set", "Edit a slot as a person does, call its hook and save the stream");
  set->add_option("STREAM", path, "The stream file")->required();
  set->add_option("SLOT", slot, "The slot's name, e.g. \"TEMPERATURE\"")->required();
  set->add_option("VALUE", value, "The new value")->required();
  set->add_option("UNITS", units, "Its units (default: the units the slot has)");

  auto* call = app.add_subcommand("call", "Call one hook on the stream as it is and save the stream");
  call->add_option("STREAM", path, "The stream file")->required();
  call->add_option("HOOK", hook, "The hook's export name, e.g. \"PFCUpdate\"")->required();
  call->add_option("SLOT", callSlot, "The slotName passed (default: the hook's own slot)");

  app.add_subcommand("components", "List the default property sets in the store with their phase case, state and source");

  auto* defprop = app.add_subcommand("defprop", "Work with default property stores");
  // A bare "defprop" is refused by the parser, so testing build alone is enough in the dispatch.
  defprop->require_subcommand(1);
  std::vector<std::string> buildArgs;
  auto* build = defprop->add_subcommand("build", "Build DIR/DefProp from default property source files");
  // The parser cannot tell the sources from the directory, so both land in one list. The minimum
  // of 2 guarantees a directory and at least one source, on which the dispatch relies.
  build->add_option("SOURCE_AND_DIR", buildArgs,
                    "SOURCE... DIR: the default property source files, then the directory of the store")
      ->required()
      ->expected(2, -1);

  bool keep = false;
  auto* demo = app.add_subcommand("demo", "Guided walkthrough on a copy of the sample stream");
  demo->add_flag("--keep", keep, "Keep the copy of the stream and say where it is");

  ServeArgs serveArgs;
  // Declared in both builds, so that help and argument errors for serve are the same whether this
  // program serves itself or starts the other one.
  auto* serve = app.add_subcommand("serve", "Serve the streams of a folder as datasheets in the browser");
  serve->add_option("DIR", serveArgs.dir, "The folder (default: a fresh copy of the sample streams)");
  serve->add_option("--port", serveArgs.port, "The port (default 8517; 0 picks a free one)");
  serve->add_option("--bind", serveArgs.bind, "The address to listen on (default 127.0.0.1, this machine only)");
  serve->add_option("--box-timeout", serveArgs.boxTimeoutSeconds,
                    "Seconds a message box waits for the page's answer (default 120)");
  serve->add_option("--lock-wait", serveArgs.lockWaitSeconds,
                    "Seconds an edit waits for a stream that another edit holds (default 5)");
  serve->add_option("--workers", serveArgs.workers, "HTTP worker threads (default 16, 2 to 256)");

  NegativeNumberArgs negatives;
  // The list names the options that take a value; flags such as --json are not in it. An option
  // with a value that is added above belongs here too.
  std::vector<std::string> args =
      negatives.Protect(argc, argv, {"--module", "--answer", "--cache-dir", "--user-instance", "--port", "--bind",
                                        "--box-timeout", "--lock-wait", "--workers"});
  // Holds pointers into the strings of args, so args must not be changed or destroyed before the
  // parse is over.
  std::vector<const char*> protectedArgv;
  for (const std::string& a : args) protectedArgv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(protectedArgv.size()), protectedArgv.data());
  } catch (const CLI::ParseError& e) {
    // Help also arrives as an exception, with exit code 0; app.exit prints it and returns that
    // code.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::string message = negatives.RestoreIn(e.what());
    // Looks at the original argv, since args holds the protected texts and no longer what the
    // person typed.
    if (HasDashValue(argc, argv)) message += R"( (a value that begins with "-" must follow "--": set STREAM SLOT -- VALUE))";
    return Fail(io, message);
  }
  // The parser has stored protected texts, so they must be turned back before any command sees
  // them. answer needs no restoring, as only "yes" and "no" get through its check.
  for (std::string* text : {&path, &slot, &value, &hook, &options.modulePath}) negatives.Restore(*text);
  negatives.Restore(units);
  negatives.Restore(callSlot);
  negatives.Restore(options.cacheDir);
  negatives.Restore(buildArgs);
  negatives.Restore(serveArgs.dir);
  negatives.Restore(serveArgs.bind);

  // Without --answer the string is empty and neither line applies, which leaves the answer mode
  // that HostOptions starts with.
  if (answer == "yes") options.answer = AnswerMode::kYes;
  if (answer == "no") options.answer = AnswerMode::kNo;
  options.userInstance = !noUserInstance;
  options.userInstanceNumber = static_cast<uint32_t>(userInstance);

  if (*show) return ShowCommand(options, io, path);
  if (*set) return EditCommand(options, io, EditRequest::Set(path, slot, value, units));
  if (*call) return EditCommand(options, io, EditRequest::Call(path, hook, callSlot));
  if (app.got_subcommand("components")) return ComponentsCommand(options, io);
  if (*build) {
    // With "a.src b.src out" the last entry, "out", becomes the directory, and pop_back leaves the
    // two sources.
    std::string dir = buildArgs.back();
    buildArgs.pop_back();
    return DefPropBuildCommand(options, io, buildArgs, dir);
  }
  if (*demo) return DemoCommand(options, io, keep);
#ifdef TOLVIK_HOST_SERVES
  if (*serve) return ServeCommand(options, io, serveArgs);
#else
  // Hands over the original argv, not args, whose protected numbers only this negatives object
  // restores. The ignored SIGXFSZ set at the top stays ignored across execv.
  if (*serve) return RunServer(io, argv);
#endif
  return Fail(io, "no command given; see --help");
}
