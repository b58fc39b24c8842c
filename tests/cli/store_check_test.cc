// The store builder's checks of what a default property source holds, run
// as tolvik-host on real files: each mistake found at its file and line by
// `defprop check` (exit 2, nothing built), warned of by `defprop build`
// (which builds), refused by `defprop build --strict` (which builds nothing).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::HostRun;
using tolvik_test::RunHost;

// The unnamed namespace keeps this apart from the function of the same name in the notes tests,
// should both be linked into one program.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines 1 to 6; a mistake goes on line 7, inside the set.
const char kSet[] = "[Liquid]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\n\n[X - Default]\ninherits = Liquid\n";

// The line is where the finding must be reported, and the message is the start of its text, so the
// host may add to the end without breaking a row.
struct Mistake {
  const char* name;
  std::string source;
  int line;
  std::string message;
};

// A source must hold exactly one mistake, because the counts below are fixed at 1. Each goes
// through four runs: check as text, check as JSON, a plain build and a strict build.
TEST(StoreCheck, EachMistakeIsFoundAtItsLineWarnedOfByBuildAndRefusedByStrict) {
  const std::vector<Mistake> mistakes = {
      {"a misspelt property", std::string(kSet) + "LIQUID MASS DENSTY = 997 kg/m3\n", 7,
       "\"LIQUID MASS DENSTY\" is read by neither a hook nor the host; the closest property: LIQUID MASS DENSITY"},
      {"units nobody knows", std::string(kSet) + "LIQUID VISCOSITY = 0.89 mPas\n", 7,
       "\"LIQUID VISCOSITY\": the units service does not know the units \"mPas\"; the closest of viscosity: mPa*s, Pa*s or uPa*s"},
      {"units of another quantity", std::string(kSet) + "TEMPERATURE = 25 kPa\n", 7,
       "\"TEMPERATURE\": \"kPa\" are units of pressure, not of temperature"},
      {"units of no quantity of the host", std::string(kSet) + "MOLECULAR WEIGHT = 44 kg\n", 7,
       "\"MOLECULAR WEIGHT\": \"kg\" are not units of molar mass"},
      {"a decimal comma", std::string(kSet) + "PRESSURE = 1,01325 bar\n", 7,
       "\"PRESSURE\": \"1,01325 bar\" is no number: numbers take a decimal point and no separators (1.01325 bar)"},
      {"a number without units", std::string(kSet) + "LIQUID MASS DENSITY = 997\n", 7,
       "\"LIQUID MASS DENSITY\": the number 997 has no units; a mass density needs them (kg/m3, say)"},
      {"a word for a quantity", std::string(kSet) + "LIQUID VISCOSITY = thick\n", 7,
       "\"LIQUID VISCOSITY\": \"thick\" is not a number"},
      {"a fraction above 1", std::string(kSet) + "VAPOR FRACTION = 1.5\n", 7,
       "\"VAPOR FRACTION\": \"1.5\" is not a number from 0 to 1"},
      {"a fraction that is no number", std::string(kSet) + "SOLID FRACTION = none\n", 7,
       "\"SOLID FRACTION\": \"none\" is not a number from 0 to 1"},
      {"a fraction with units", std::string(kSet) + "VAPOR FRACTION = 0 %\n", 7,
       "\"VAPOR FRACTION\": a fraction takes no units: \"0 %\""},
      {"a formula that cannot be read", std::string(kSet) + "FORMULA = C3H8x\n", 7,
       "\"FORMULA\": \"C3H8x\" cannot be read as a formula"},
      {"a set without phase fractions", "# a set of its own\n[Y - Default]\nTEMPERATURE = 25 C\n", 2,
       "\"Y - Default\" has neither VAPOR FRACTION nor SOLID FRACTION, of its own or inherited: its phase case "
       "cannot be decided"},
      {"a set without a vapor fraction, after inheritance",
       "[Solid]\nSOLID FRACTION = 1\n\n[Z - Default]\ninherits = Solid\n", 4,
       "\"Z - Default\" has no VAPOR FRACTION, of its own or inherited"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    // A new directory for each row, as the checks that nothing was built would otherwise find the
    // store of the row before.
    tolvik_test::TempDir dir;
    const std::string source = dir.File("s.defprop");
    tolvik_test::WriteFile(source, m.source);
    const std::string at = source + ":" + std::to_string(m.line) + ": ";

    HostRun run = RunHost({"defprop", "check", source});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    // rfind with position 0 matches at the start or not at all, so the finding has to open the
    // output. `check` writes findings to standard output, while the builds below write them to
    // standard error.
    EXPECT_EQ(run.out.rfind(at + m.message, 0), 0u) << run.out;
    EXPECT_TRUE(Has(run.out, "\n1 finding in 1 source file\n")) << run.out;
    // This has to stand before the plain build, which creates that directory.
    EXPECT_FALSE(fs::exists(dir.File("cache")));

    run = RunHost({"--json", "defprop", "check", source});
    EXPECT_EQ(run.status, 2);
    const json findings = json::parse(run.out)["findings"];
    // Stops the row here if the count is off, before findings[0] is read.
    ASSERT_EQ(findings.size(), 1u) << run.out;
    EXPECT_EQ(findings[0]["file"], source);
    EXPECT_EQ(findings[0]["line"], m.line);
    EXPECT_EQ(findings[0]["message"].get<std::string>().rfind(m.message, 0), 0u) << findings[0]["message"];

    run = RunHost({"defprop", "build", source, dir.File("cache")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The same place and message as in `check`, now behind the program's name and the word
    // "warning", with status 0 and a store on disk.
    EXPECT_EQ(run.err.rfind("tolvik-host: " + at + "warning: " + m.message, 0), 0u) << run.err;
    EXPECT_TRUE(Has(run.out, "objects, 1 warning)")) << run.out;
    EXPECT_TRUE(fs::exists(dir.File("cache/DefProp")));

    // It builds into a directory of its own, since "cache" already exists from the plain build and
    // could not show that nothing was made.
    run = RunHost({"defprop", "build", "--strict", source, dir.File("strict")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("tolvik-host: " + at + m.message, 0), 0u) << run.err;
    EXPECT_TRUE(Has(run.err, "\ntolvik-host: 1 finding (--strict): nothing was built\n")) << run.err;
    EXPECT_FALSE(fs::exists(dir.File("strict")));
  }
}

TEST(StoreCheck, ASoundSourceHasNoFindingsAndBuildsStrictly) {
  tolvik_test::TempDir dir;
  const std::string source = dir.File("s.defprop");
  // The lines cover what must pass without a finding: units that fit, a free text under SOURCE, a
  // readable formula and a molar mass. The second file has a set that inherits nothing and gives
  // both fractions itself.
  tolvik_test::WriteFile(source, std::string(kSet) +
                                     "TEMPERATURE = 25 C\nLIQUID MASS DENSITY = 997 kg/m3\nSOURCE = test figures\n"
                                     "FORMULA = H2O\nMOLECULAR WEIGHT = 18.015 g/mol\n");
  const std::string other = dir.File("t.defprop");
  tolvik_test::WriteFile(other, "[STEAM - Default]\nVAPOR FRACTION = 1\nSOLID FRACTION = 0\nVAPOR MASS FLOW = 2 t/h\n");
  HostRun run = RunHost({"defprop", "check", source, other});
  EXPECT_EQ(run.status, 0) << run.out;
  // The whole output is compared, so any extra line fails.
  EXPECT_EQ(run.out, "no findings in 2 source files\n");
  // The last argument is the directory to build into; the ones before it are sources.
  run = RunHost({"defprop", "build", "--strict", source, other, dir.File("cache")});
  EXPECT_EQ(run.status, 0) << run.err;
  // An empty error output shows that no warning was given, which status 0 alone would not, as a
  // plain build with warnings also returns 0.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::exists(dir.File("cache/DefProp")));
  // A refusal of the source itself stays an error, in every mode.
  tolvik_test::WriteFile(source, "VAPOR FRACTION = 0\n");
  // The slot now stands before any header, so there is no set to put it in. Unlike the mistakes
  // above, this stops even a build without --strict.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"defprop", "check", source},
                                               std::vector<std::string>{"defprop", "build", source, dir.File("c2")}}) {
    run = RunHost(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, source + ":1: slot outside an object")) << run.err;
  }
}

}  // namespace
