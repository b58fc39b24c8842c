// The default property source format and builder: value texts, refusals with
// file and line, all-or-nothing writes, and the store lister.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "hostsdk/defprop.h"
#include "support/temp_dir.h"

namespace {

using hostsdk::BuildDefPropStore;
using hostsdk::BuildDefPropStoreFromText;
using hostsdk::Status;
using tolvik_test::ReadFile;
using tolvik_test::TempDir;
using tolvik_test::WriteFile;

// The run of blanks or tabs after a leading decimal number becomes one newline, so "62.4   lb/ft3"
// is stored as "62.4\nlb/ft3". Blanks around the whole text are trimmed, and a number alone stays
// on one line. When the first word is not a complete, finite decimal number, as with the
// unfinished exponent in "1e C", the text is kept whole.
TEST(DefPropValueText, NumbersWithUnitsBecomeTwoLines) {
  struct Case {
    const char* source;
    const char* stored;
  } cases[] = {
      {"25 C", "25\nC"},
      {"62.4   lb/ft3", "62.4\nlb/ft3"},
      {"1.79e-5\tPa*s", "1.79e-5\nPa*s"},
      {".5 bar", ".5\nbar"},
      {"-40 F", "-40\nF"},
      {"0.3508 Btu/(hr*ft*F)", "0.3508\nBtu/(hr*ft*F)"},
      {"42", "42"},
      {"  -0.5  ", "-0.5"},
      {"25C", "25C"},                    // no blank: a text, not a number with units
      {"Water at 25 C", "Water at 25 C"},
      {"0x10 C", "0x10 C"},              // decimal numbers only
      {"inf K", "inf K"},
      {"1e999 K", "1e999 K"},            // not finite
      {"1e C", "1e C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostsdk::DefPropValueText(c.source), c.stored) << c.source;
  }
}

// Both sources go through one call and land in one list, in source order, so a parent may stand in
// a different source from its child.
TEST(DefPropParse, ReadsObjectsParentsAndSlotsInOrder) {
  std::vector<hostsdk::DefPropObject> objects;
  Status status = hostsdk::ParseDefPropSources(
      {{"a.defprop", "# figures: CRC\n\n[  Base  ]\nSOLID FRACTION = 0\n"},
       {"b.defprop", "[WATER - Default]\n  inherits =  Base \nTEMPERATURE = 25 C\nNOTE = a = b\n"}},
      &objects);
  ASSERT_TRUE(status.ok()) << status.message();
  // An ASSERT rather than an EXPECT, since the lines below index the vector and a short one would
  // be read out of bounds.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].name, "Base");
  EXPECT_EQ(objects[0].line, 3);
  EXPECT_EQ(objects[1].name, "WATER - Default");
  EXPECT_EQ(objects[1].sourceName, "b.defprop");
  EXPECT_EQ(objects[1].parent, "Base");  // a parent in another source
  using Slots = std::vector<std::pair<std::string, std::string>>;
  // A line is split at its first '=' only, so "NOTE = a = b" keeps "a = b" as its value. The
  // inherits line goes to parent and is no slot, and slot values are already in their stored form.
  EXPECT_EQ(objects[1].slots, (Slots{{"TEMPERATURE", "25\nC"}, {"NOTE", "a = b"}}));
}

// One source text that must not build, with the line the message has to name, counted from 1, and
// a fragment of the reason. The fragment is searched for, so the rest of the wording may change
// freely.
struct Refusal {
  const char* text;
  int line;
  const char* why;
};

const Refusal kRefusals[] = {
    {"SLOT = 1\n", 1, "outside an object"},
    {"# c\n\n[A]\n  \nno equals sign\n", 5, "without '='"},
    {"[A]\r\nbad line\r\n", 2, "without '='"},
    {"[A]\nX = 1\n[B]\n[A]\n", 4, "duplicate object \"A\""},
    {"[A]\nX = 1\nY = 2\n X  = 3\n", 4, "duplicate slot \"X\""},
    {"[A]\ninherits = B\n", 2, "unknown parent \"B\""},
    {"[A]\ninherits = A\n", 2, "cycle"},
    {"[A]\ninherits = B\n[B]\ninherits = C\n[C]\ninherits = A\n", 2, "cycle"},
    {"[P]\n[A]\ninherits = P\ninherits = P\n", 4, "second \"inherits\""},
    {"[ ]\n", 1, "empty object name"},
    {"[A\n", 1, "closing ']'"},
    {"[A]\n = 1\n", 2, "empty slot name"},
    {"[A]\nX =   \n", 2, "empty value"},
    {"[A]\ninherits =\n", 2, "empty parent"},
    {"[A]\nTEMPERATURE = 25 C # CRC\n", 2, "'#'"},
};

// The cases share one store path. That works only because none of them creates the file, so each
// starts with no store in place.
TEST(DefPropBuild, RefusesWithLineAndWritesNothing) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  for (const Refusal& r : kRefusals) {
    Status status = BuildDefPropStoreFromText(r.text, store);
    EXPECT_FALSE(status.ok()) << r.text;
    // Text built without a file goes by the name "<text>"; the first entry in the table must
    // therefore begin with "<text>:1: ".
    const std::string where = "<text>:" + std::to_string(r.line) + ": ";
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(status.message().rfind(where, 0), 0u) << status.message();
    EXPECT_NE(status.message().find(r.why), std::string::npos) << status.message();
    EXPECT_FALSE(std::filesystem::exists(store)) << r.text;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no temporary left behind
}

TEST(DefPropBuild, FailedBuildLeavesExistingStoreAsItWas) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  ASSERT_TRUE(BuildDefPropStoreFromText("[A]\nX = 1\n", store).ok());
  const std::string before = ReadFile(store);
  // The inode is kept as well as the bytes: a store replaced by a new file with equal content
  // would pass the byte comparison but not the inode one.
  struct stat st1{};
  ASSERT_EQ(stat(store.c_str(), &st1), 0);
  for (const Refusal& r : kRefusals) EXPECT_FALSE(BuildDefPropStoreFromText(r.text, store).ok());
  struct stat st2{};
  ASSERT_EQ(stat(store.c_str(), &st2), 0);
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(ReadFile(store), before);
  // Counts the directory's entries; the one allowed is the store itself, so a temporary left by
  // any of the failed builds shows up here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DefPropBuild, FilesAreNamedInMessages) {
  TempDir dir;
  // The directory "out" does not exist yet, and the refused builds come before the one that has to
  // create it.
  const std::string a = dir.File("a.defprop"), b = dir.File("b.defprop"), store = dir.File("out/DefProp");
  WriteFile(a, "[A]\nX = 1\n");
  WriteFile(b, "# second file\n[B]\ninherits = A\n[A]\n");
  Status status = BuildDefPropStore({a, b}, store);
  EXPECT_EQ(status.message().rfind(b + ":4: duplicate object \"A\" (first at " + a + ":1)", 0), 0u) << status.message();
  EXPECT_FALSE(std::filesystem::exists(store));

  status = BuildDefPropStore({a, dir.File("missing.defprop")}, store);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("missing.defprop"), std::string::npos);
  EXPECT_FALSE(BuildDefPropStore({dir.path()}, store).ok());  // a directory as a source

  // Without the second [A] the same two files are valid together, and B finds its parent in the
  // other one.
  WriteFile(b, "[B]\ninherits = A\n");
  status = BuildDefPropStore({a, b}, store);  // creates the missing directory
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(std::filesystem::is_regular_file(store));
}

TEST(DefPropBuild, RefusesDirectoryAsStore) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("DefProp"));
  EXPECT_FALSE(BuildDefPropStoreFromText("[A]\nX = 1\n", dir.File("DefProp")).ok());
  // The directory must still be there: a build may not clear it away to make room for the store.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("DefProp")));
}

TEST(DefPropList, PhaseCasesFromResolvedFractions) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  // S takes the vapor fraction 0 from Liquid but overrides the solid fraction with 1, so it is
  // solid. V and N have vapor fractions other than 0 and count as vapor, N even with a solid
  // fraction of 0.999. U1 lacks a solid fraction and U2 has one that is not a number; both are
  // unknown.
  ASSERT_TRUE(BuildDefPropStoreFromText("[Liquid]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\n"
                                        "[L]\ninherits = Liquid\n"
                                        "[S]\ninherits = Liquid\nSOLID FRACTION = 1\n"
                                        "[V]\nVAPOR FRACTION = 0.5\nSOLID FRACTION = 0\n"
                                        "[N]\nVAPOR FRACTION = -1\nSOLID FRACTION = 0.999\n"
                                        "[U1]\nVAPOR FRACTION = 0\n"
                                        "[U2]\nVAPOR FRACTION = none\nSOLID FRACTION = 0\n",
                                        store)
                  .ok());
  std::vector<hostsdk::DefPropEntry> entries;
  Status status = hostsdk::ListDefPropObjects(store, &entries);
  ASSERT_TRUE(status.ok()) << status.message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries) got.emplace_back(e.name, hostsdk::PhaseCaseName(e.phase));
  // Entries come sorted by name, not in source order: L precedes Liquid although Liquid was built
  // first.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"L", "liquid"},
                                                                   {"Liquid", "liquid"},
                                                                   {"N", "vapor"},
                                                                   {"S", "solid"},
                                                                   {"U1", "unknown"},
                                                                   {"U2", "unknown"},
                                                                   {"V", "vapor"}}));
  EXPECT_FALSE(hostsdk::ListDefPropObjects(dir.File("missing"), &entries).ok());
  // Listing a store that is not there must fail without creating the file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

// Each object's state and source as value texts, its own or the nearest
// ancestor's; empty when neither gives one.
TEST(DefPropList, StateAndSourceResolvedWithInheritance) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  // Each slot is resolved by itself: A replaces only the source and B only the temperature, and
  // both keep Gas's other values. C has no parent, so its three texts stay empty.
  ASSERT_TRUE(BuildDefPropStoreFromText("[Gas]\nTEMPERATURE = 300 K\nPRESSURE = 1 atm\nSOURCE = parent's\n"
                                        "[A]\ninherits = Gas\nSOURCE = Handbook, 2016\n"
                                        "[B]\ninherits = Gas\nTEMPERATURE = 400 K\n"
                                        "[C]\nVAPOR FRACTION = 1\n",
                                        store)
                  .ok());
  std::vector<hostsdk::DefPropEntry> entries;
  ASSERT_TRUE(hostsdk::ListDefPropObjects(store, &entries).ok());
  std::vector<std::vector<std::string>> got;
  for (const auto& e : entries) got.push_back({e.name, e.temperature, e.pressure, e.source});
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"A", "300\nK", "1\natm", "Handbook, 2016"},
                                                        {"B", "400\nK", "1\natm", "parent's"},
                                                        {"C", "", "", ""},
                                                        {"Gas", "300\nK", "1\natm", "parent's"}}));
}

TEST(DefPropList, SetsAreNamedAfterTheirComponent) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  ASSERT_TRUE(BuildDefPropStoreFromText("[Liquid]\nVAPOR FRACTION = 0\n"
                                        "[WATER - Default]\ninherits = Liquid\n"
                                        "[SODIUM CHLORIDE - Default]\ninherits = Liquid\n"
                                        "[ - Default]\ninherits = Liquid\n"
                                        "[ETHANOL - default]\ninherits = Liquid\n"
                                        "[X - Default - Default]\ninherits = Liquid\n",
                                        store)
                  .ok());
  std::vector<hostsdk::DefPropEntry> entries;
  ASSERT_TRUE(hostsdk::ListDefPropObjects(store, &entries).ok());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries) got.emplace_back(e.name, e.component);
  // A bare suffix (its blank trimmed off by the source) names no component; the
  // suffix is matched exactly, and taken off once.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"- Default", ""},
                                                                   {"ETHANOL - default", ""},
                                                                   {"Liquid", ""},
                                                                   {"SODIUM CHLORIDE - Default", "SODIUM CHLORIDE"},
                                                                   {"WATER - Default", "WATER"},
                                                                   {"X - Default - Default", "X - Default"}}));
  // DefaultSetName must undo the split: "X - Default" gives "X - Default - Default" again. Entries
  // without a component are skipped, as there is no set name to rebuild.
  for (const auto& e : entries) {
    if (!e.component.empty()) {
      EXPECT_EQ(hostsdk::DefaultSetName(e.component), e.name);
    }
  }
}

// Which object of a set's inheritance gives a slot: the set itself, its
// nearest ancestor that holds it, none past a missing parent's end.
TEST(DefPropBuild, TheObjectThatGivesASlotIsTheNearestInTheChainThatHoldsIt) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  // SOURCE stands in both GRAND and PARENT, so the lookup from the set must stop at "parent's" and
  // never reach "old".
  ASSERT_TRUE(BuildDefPropStoreFromText("[GRAND]\nPRESSURE = 1 atm\nSOURCE = old\n"
                                        "[PARENT]\ninherits = GRAND\nSOURCE = parent's\n"
                                        "[W - Default]\ninherits = PARENT\nTEMPERATURE = 25 C\n",
                                        store)
                  .ok());
  struct Case {
    const char* object;
    const char* slot;
    bool found;
    const char* holder;
    const char* value;
  };
  for (const Case& c : std::vector<Case>{{"W - Default", "TEMPERATURE", true, "W - Default", "25\nC"},
                                          {"W - Default", "SOURCE", true, "PARENT", "parent's"},
                                          {"W - Default", "PRESSURE", true, "GRAND", "1\natm"},
                                          {"W - Default", "DENSITY", false, "", ""},
                                          {"NO SUCH", "PRESSURE", false, "", ""}}) {
    SCOPED_TRACE(std::string(c.object) + " " + c.slot);
    hostsdk::DefPropFigure figure;
    // Starts as true so that a lookup which forgets to set it on a miss fails the comparison
    // below.
    bool found = true;
    // A miss is not an error: the status is ok even for an object that does not exist, and only
    // found tells the two apart.
    ASSERT_TRUE(hostsdk::FindDefPropSlot(store, c.object, c.slot, &figure, &found).ok());
    EXPECT_EQ(found, c.found);
    // After a miss the contents of figure are not checked, so callers should not rely on them.
    if (!c.found) continue;
    EXPECT_EQ(figure.holder, c.holder);
    EXPECT_EQ(figure.valueText, c.value);
  }
}

}  // namespace
