// The module as the host sees it: its exported names, its application object,
// the three hooks that do nothing, and the 0-or-1 result of every hook for
// whatever lists it is handed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "host/afx.h"
#include "hostsdk/app_registry.h"
#include "hostsdk/trace.h"
#include "support/stream_snapshot.h"
#include "support/module_loader.h"
#include "support/scripted_boxes.h"

namespace tolvik_test {
namespace {

// The output of a command, empty when it cannot be run.
std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char buffer[512];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = pclose(pipe);
  return out;
}

TEST(ModuleExports, DynamicSymbolTableHoldsExactlyTheNineHooks) {
  LoadModule();
  int status = 0;
  const std::string out = RunCommand(std::string("nm -D --defined-only '") + TOLVIK_MODULE_PATH + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;

  std::set<std::string> defined;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // "<address> <type> <name>"; every defined symbol counts, whatever its type.
    const std::string name = line.substr(line.find_last_of(' ') + 1);
    EXPECT_TRUE(line.find(" T ") != std::string::npos) << "not a code symbol: " << line;
    EXPECT_TRUE(defined.insert(name).second) << "listed twice: " << line;
  }
  std::set<std::string> hooks;
  for (const tolvik::HookEntry& entry : tolvik::kHookTable) hooks.insert(entry.name);
  EXPECT_EQ(defined, hooks) << out;
}

TEST(ModuleExports, EveryHookResolvesByNameToADistinctFunction) {
  const Module& module = LoadModule();
  std::set<Hook> seen;
  for (const tolvik::HookEntry& entry : tolvik::kHookTable) {
    const char* name = entry.name;
    Hook hook = module.Resolve(name);
    ASSERT_NE(hook, nullptr) << name;
    EXPECT_TRUE(seen.insert(hook).second) << name << " shares its code with another hook";
  }
  // Internal operations stay hidden, mangled or not.
  for (const char* hidden : {"UpdateBaseStream", "FormatFixed", "_ZN6tolvik11FormatFixedB5cxx11Ed", "theApp",
                             "_ZN6tolvik6theAppE"}) {
    EXPECT_EQ(module.Resolve(hidden), nullptr) << hidden;
  }
}

// The application object that lives inside the module's own image.
const CWinApp* ModuleApp(const Module& module) {
  const void* moduleBase = ImageBaseOf(reinterpret_cast<void*>(module.BaseStreamUpdate));
  if (!moduleBase) return nullptr;
  const CWinApp* found = nullptr;
  for (const CWinApp* app : hostsdk::RegisteredApps()) {
    if (ImageBaseOf(app) == moduleBase) {
      EXPECT_EQ(found, nullptr) << "more than one application object in the module";
      found = app;
    }
  }
  return found;
}

TEST(ModuleApp, OneEmptyApplicationObjectIsRegisteredOnLoad) {
  const Module& module = LoadModule();
  const CWinApp* app = ModuleApp(module);
  ASSERT_NE(app, nullptr) << "the module's application object is not registered";
  EXPECT_EQ(app->AppName(), nullptr);

  const CWinApp plain;
  const AFX_MSGMAP* map = app->GetMessageMap();
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map, plain.GetMessageMap()) << "the module's class has no message map of its own";
  ASSERT_NE(map->lpEntries, nullptr);
  EXPECT_EQ(map->lpEntries[0].message, 0u) << "the message map has entries";
  EXPECT_EQ(map->lpEntries[0].handler, nullptr);
  ASSERT_NE(map->pfnGetBaseMap, nullptr);
  EXPECT_EQ(map->pfnGetBaseMap(), plain.GetMessageMap()) << "the message map does not chain to CWinApp's";
}

// Loading constructs and registers the application object and calls nothing
// of the host's; unloading destroys and unregisters it. Run in a fresh
// child process, where the module is not loaded yet.
TEST(ModuleApp, LoadRegistersAndUnloadRemovesTheObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process image
  EXPECT_EXIT(
      {
        const size_t before = hostsdk::RegisteredApps().size();
        hostsdk::TraceRecorder recorder;
        void* handle = nullptr;
        {
          hostsdk::ScopedTrace trace(&recorder);
          std::string error;
          handle = OpenModule(TOLVIK_MODULE_PATH, &error);
        }
        if (!handle) _exit(2);
        if (hostsdk::RegisteredApps().size() != before + 1) _exit(3);
        if (!recorder.Events().empty()) _exit(4);
        if (!CloseModule(handle)) _exit(5);
        if (hostsdk::RegisteredApps().size() != before) _exit(6);
        if (ModuleIsLoaded(TOLVIK_MODULE_PATH)) _exit(7);  // still mapped
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stream with every slot that some hook reads, with values that would make
// each working hook act.
hostsdk::Stream FullStream() {
  return MakeStream({{"BASE STREAM", "S-1", 5, "Loc=2006"},
                     {"DESCRIPTION", "feed", 0, ""},
                     {"PRIMARY FLUID COMPONENT", "WATER", 0, ""},
                     {"TEMPERATURE", "300\nK", 0, "Loc=2006"},
                     {"PRESSURE", "1\nbar", 0, "Loc=2006"},
                     {"TOTAL MASS FLOW", "10", 0, ""},
                     {"LIQUID MASS FLOW", "4", 0, ""},
                     {"VAPOR MASS FLOW", "5", 0, ""},
                     {"SOLID MASS FLOW", "", 0, ""}});
}

TEST(NoOpHooks, ReturnZeroAndTouchNothingForAnyArguments) {
  const Module& module = LoadModule();
  struct NoOp {
    const char* name;
    Hook hook;
  };
  const NoOp hooks[] = {{"DescriptUpdate", module.DescriptUpdate},
                        {"TempUpdate", module.TempUpdate},
                        {"PresUpdate", module.PresUpdate}};
  for (const NoOp& h : hooks) {
    SCOPED_TRACE(h.name);
    ScriptedBoxes boxes(IDYES);
    hostsdk::Stream stream = FullStream();
    const Snapshot before = SnapshotOf(stream);
    hostsdk::TraceRecorder recorder;
    {
      hostsdk::ScopedTrace trace(&recorder);
      EXPECT_EQ(h.hook(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      for (const char* slot : {"DESCRIPTION", "TEMPERATURE", "PRESSURE", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, slot, nullptr), 0);
      }
      EXPECT_EQ(h.hook(&stream.names, nullptr, &stream.facets, "TEMPERATURE", nullptr), 0);
    }
    EXPECT_EQ(SnapshotOf(stream), before);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(recorder.Events().empty()) << recorder.Events().front().op;
  }
}

// Lists that a careless host might hand over: none at all, empty ones, and
// lists of unequal length with the slots beyond the shorter lists' ends.
TEST(HookResults, EveryHookAnswersZeroOrOneWhateverTheLists) {
  const Module& module = LoadModule();

  struct Case {
    const char* label;
    hostsdk::Stream stream;
    bool passNames, passValues, passFacets;
  };
  std::vector<Case> cases;
  cases.push_back({"all null", {}, false, false, false});
  cases.push_back({"names only", FullStream(), true, false, false});
  cases.push_back({"values only", FullStream(), false, true, false});
  cases.push_back({"no facets", FullStream(), true, true, false});
  cases.push_back({"empty lists", {}, true, true, true});
  cases.push_back({"full stream", FullStream(), true, true, true});
  {
    // Names run past the ends of the values and facets.
    hostsdk::Stream shortLists = FullStream();
    shortLists.names.Append("SPARE");
    hostsdk::Stream s;
    for (uint32_t i = 0; i < shortLists.names.GetLength(); ++i) {
      s.names.Append(shortLists.names.GetTextAt(i));
      if (i < 2) s.values.Append(shortLists.values.GetTextAt(i));
      if (i < 1) s.facets.Append("");
    }
    cases.push_back({"names longer", s, true, true, true});
  }
  {
    // Values and facets run past the end of the names.
    hostsdk::Stream s = FullStream();
    s.values.Append("extra");
    s.values.Append("extra");
    s.facets.Append("Loc=2001");
    hostsdk::Stream fewNames;
    fewNames.names.Append("LIQUID MASS FLOW");
    fewNames.names.Append("BASE STREAM");
    fewNames.values = s.values;
    fewNames.facets = s.facets;
    cases.push_back({"names shorter", fewNames, true, true, true});
  }

  for (Case& c : cases) {
    for (int i = 0; i < tolvik::kHookCount; ++i) {
      for (const char* slot : {"BASE STREAM", "PRIMARY FLUID COMPONENT", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(std::string(c.label) + " / " + tolvik::kHookTable[i].name + " / " + (slot ? slot : "(null)"));
        ScriptedBoxes boxes(IDYES);
        hostsdk::Stream stream = c.stream;
        const int result = module.inTableOrder[i](c.passNames ? &stream.names : nullptr,
                                                  c.passValues ? &stream.values : nullptr,
                                                  c.passFacets ? &stream.facets : nullptr, slot, nullptr);
        EXPECT_TRUE(result == 0 || result == 1) << result;
        if (!c.passNames || !c.passValues) {
          EXPECT_TRUE(boxes.Shown().empty());
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvik_test
