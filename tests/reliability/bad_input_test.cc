// Every hook against malformed arguments: null pointers, empty and unequal
// lists, duplicate names, control bytes, invalid UTF-8, megabyte texts,
// numbers at and beyond the range of a double and malformed facet blobs.
// Whatever comes in, a hook answers 0 or 1, leaves the three lists their
// lengths and grows no text beyond a small bound (AddressSanitizer checks the
// reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/afx.h"
#include "reliability_support.h"
#include "support/scripted_boxes.h"

namespace tolvik_reliability {
namespace {

using tolvik_test::Hook;

using tolvik::kHookCount;
using tolvik::kHookTable;

// Table position i selects both the function here and the name and slot in kHookTable, so one
// index must serve both. The index isn't checked, and callers keep it below kHookCount.
Hook HookAt(int i) { return tolvik_test::LoadModule().inTableOrder[i]; }

// Measures in bytes up to each terminator, over names, values and facets alike; a stream without
// entries gives 0.
size_t LongestText(const hostsdk::Stream& s) {
  size_t longest = 0;
  for (const CStrList* list : {&s.names, &s.values, &s.facets}) {
    for (uint32_t i = 0; i < list->GetLength(); ++i) longest = std::max(longest, std::strlen(list->GetTextAt(i)));
  }
  return longest;
}

// Calls every hook on a copy of stream with each slot name and report core,
// Yes answered to every question, and checks the invariants.
void RunEveryHook(const std::string& label, const hostsdk::Stream& stream,
                  const std::vector<const char*>& extraSlotNames = {}) {
  tolvik_test::ScriptedBoxes boxes(IDYES);
  CGReportCore core(11);
  CGReportCore noInstance;
  // Taken once from the untouched input, so growth can't raise its own limit. With a longest text
  // of 1 MiB, copying that text into another slot stays within the bound, while joining two such
  // texts breaks it.
  const size_t bound = LongestText(stream) + 1024;
  for (int h = 0; h < kHookCount; ++h) {
    // The hook's own slot comes first, then a null, an empty and an unknown name. Without extra
    // names each hook gets 4 slot names, 3 report cores and 2 rounds, which makes 24 calls.
    std::vector<const char*> slotNames = {kHookTable[h].slot, nullptr, "", "NOT A SLOT"};
    slotNames.insert(slotNames.end(), extraSlotNames.begin(), extraSlotNames.end());
    for (const char* slotName : slotNames) {
      for (CGReportCore* rc : {&core, &noInstance, static_cast<CGReportCore*>(nullptr)}) {
        // The slot name is cut to 40 characters to keep a megabyte name out of the failure output,
        // and null is replaced because a std::string can't be built from it.
        SCOPED_TRACE(label + ", " + kHookTable[h].name + ", slot " +
                     (slotName ? std::string(slotName).substr(0, 40) : "(null)"));
        // Each combination starts from its own copy, so what one slot name or core did to the
        // lists can't hide or cause a failure in the next.
        hostsdk::Stream s = stream;
        // A hook called again on what it left behind must hold up as well.
        for (int round = 0; round < 2; ++round) {
          const int result = HookAt(h)(&s.names, &s.values, &s.facets, slotName, rc);
          EXPECT_TRUE(result == 0 || result == 1) << result;
          EXPECT_EQ(s.names.GetLength(), stream.names.GetLength());
          EXPECT_EQ(s.values.GetLength(), stream.values.GetLength());
          EXPECT_EQ(s.facets.GetLength(), stream.facets.GetLength());
          EXPECT_LE(LongestText(s), bound);
        }
      }
    }
  }
}

TEST(BadInput, NullArgumentsAnswerZeroOrOneAndKeepTheLists) {
  tolvik_test::ScriptedBoxes boxes(IDYES);
  const hostsdk::Stream sample = SampleStream();
  CGReportCore core(3);
  for (int h = 0; h < kHookCount; ++h) {
    // Each bit of mask withholds one list: 1 the names, 2 the values, 4 the facets. Mask 5, for
    // example, passes only the values, and mask 0 passes all three.
    for (int mask = 0; mask < 8; ++mask) {
      for (const char* slotName : {kHookTable[h].slot, static_cast<const char*>(nullptr)}) {
        for (CGReportCore* rc : {&core, static_cast<CGReportCore*>(nullptr)}) {
          hostsdk::Stream s = sample;
          const Snapshot before = SnapshotOf(s);
          const int result = HookAt(h)(mask & 1 ? nullptr : &s.names, mask & 2 ? nullptr : &s.values,
                                       mask & 4 ? nullptr : &s.facets, slotName, rc);
          SCOPED_TRACE(std::string(kHookTable[h].name) + " mask " + std::to_string(mask));
          EXPECT_TRUE(result == 0 || result == 1) << result;
          // A hook that lacks a list it reads cannot have done its work.
          if (mask & 3) {
            // Holds for the six masks that lack names or values. Mask 4 lacks only the facets, and
            // there a hook may still answer 1 and edit values, so just the lengths are checked.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(SnapshotOf(s), before);
          }
          EXPECT_EQ(s.names.GetLength(), before.names.size());
          EXPECT_EQ(s.values.GetLength(), before.values.size());
          EXPECT_EQ(s.facets.GetLength(), before.facets.size());
        }
      }
    }
  }
}

TEST(BadInput, EmptyAndUnequalLists) {
  RunEveryHook("empty lists", hostsdk::Stream());

  const hostsdk::Stream sample = SampleStream();
  // Names longer than values and facets, and the other way round.
  hostsdk::Stream shortValues;
  hostsdk::Stream longValues;
  // With n = 10, shortValues gets 10 names, 5 values and 3 facets, while longValues gets 5 names
  // and, after the three extra entries below, 13 values and 13 facets. An index found in one list
  // may therefore lie past the end of another.
  const uint32_t n = sample.names.GetLength();
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t tag = 0;
    const char* value = sample.values.GetTextAt(i, &tag);
    shortValues.names.Append(sample.names.GetTextAt(i));
    if (i < n / 2) shortValues.values.Append(value, tag);
    if (i < n / 3) shortValues.facets.Append("Loc=2006");
    if (i < n / 2) longValues.names.Append(sample.names.GetTextAt(i));
    // Odd positions get a mass flow whatever their name is, so slots that expect a text or another
    // unit meet one as well.
    longValues.values.Append(i % 2 ? "5\nlb/h" : value, tag);
    longValues.facets.Append("Loc=2006");
  }
  // These entries lie beyond both the names and the sample's own length.
  for (int extra = 0; extra < 3; ++extra) {
    longValues.values.Append("9\nkg/h");
    longValues.facets.Append("Loc=2006");
  }
  RunEveryHook("short values and facets", shortValues);
  RunEveryHook("long values and facets", longValues);

  // Only names; only values and facets.
  hostsdk::Stream namesOnly;
  for (uint32_t i = 0; i < n; ++i) namesOnly.names.Append(sample.names.GetTextAt(i));
  RunEveryHook("names only", namesOnly);
  // Values and facets keep their entries, but no slot can be found by name any more.
  hostsdk::Stream noNames = sample;
  noNames.names.RemoveAll();
  RunEveryHook("no names", noNames);
}

// The sample stream with some slots' values or facets replaced.
hostsdk::Stream SampleWith(std::initializer_list<std::pair<const char*, std::string>> values,
                           std::initializer_list<std::pair<const char*, std::string>> facets = {}) {
  // Replaces entries in place, so the result keeps the sample's length and order. A name the
  // sample lacks is skipped silently, so a case has an effect only for slots the sample holds.
  // Texts pass through c_str() and end at their first zero byte.
  hostsdk::Stream s = SampleStream();
  for (const auto& [name, value] : values) {
    uint32_t i = 0;
    if (s.names.GetIndex(name, i)) s.values.SetAt(i, value.c_str(), 0);
  }
  for (const auto& [name, blob] : facets) {
    uint32_t i = 0;
    if (s.names.GetIndex(name, i)) s.facets.SetAt(i, blob.c_str(), 0);
  }
  return s;
}

TEST(BadInput, DuplicateNames) {
  hostsdk::Stream s = SampleStream();
  s.Add("TEMPERATURE", "300\nK", 2001, "Loc=2006");
  s.Add("TOTAL MASS FLOW", "8\nkg/h", 0, "Loc=2006");
  s.Add("LIQUID MASS FLOW", "4\nkg/h", 0, "Loc=2006");
  s.Add("PRIMARY FLUID COMPONENT", "NITROGEN", 0, "");
  // Two entries share the empty name. RunEveryHook also passes "" as a slot name, so here that
  // argument matches entries in the list.
  s.Add("", "7\nkg/h", 0, "Loc=2006");
  s.Add("", "", 0, "");
  hostsdk::Stream water = s;
  list2_modify_slot_value(&water.names, &water.values, "PRIMARY FLUID COMPONENT", "WATER", 0);
  RunEveryHook("duplicates", water);
}

TEST(BadInput, ControlBytesAndInvalidUtf8) {
  // Holds a terminal colour sequence among other control bytes, but no zero byte, which would cut
  // the text short in the lists.
  const std::string controls = "\x01\x02\x1b[31m\x7f\t\r\n\n\x1f";
  // The invalid UTF-8 covers bytes that never occur in it, a lead byte without its continuation,
  // continuations without a lead, an encoded surrogate and an overlong slash. The last text holds
  // the characters %00, not a zero byte.
  const std::vector<std::string> texts = {controls, "\xff\xfe\xfd", "\xc3\x28", "\x80\x80", "\xed\xa0\x80",
                                          "WATER\xc0\xaf", "\n", "\n\n\n", "\r\n", "%;=%00"};
  for (const std::string& t : texts) {
    // PrintToString shows the bytes as escapes, which keeps the label readable. Values have the
    // form number, newline, unit, so t stands in for the whole value, for the unit after "5\n" and
    // for the number before "\nlb/h".
    RunEveryHook("text " + testing::PrintToString(t),
                 SampleWith({{"PRIMARY FLUID COMPONENT", t},
                             {"BASE STREAM", t},
                             {"TEMPERATURE", t},
                             {"LIQUID MASS FLOW", "5\n" + t},
                             {"TOTAL MASS FLOW", t + "\nlb/h"}},
                            {{"MOLECULAR WEIGHT", "Loc=" + t}, {"TEMPERATURE", t}, {"PRESSURE", "x=" + t}}));
    // The same bytes in names.
    hostsdk::Stream s = SampleStream();
    // The bytes serve as a whole name, which is also passed as the slot name below, and then as
    // the tail of a name that starts like a known one.
    s.Add(t.c_str(), t.c_str(), 0, t.c_str());
    s.Add(("TEMPERATURE" + t).c_str(), "5\nC", 0, "Loc=2006");
    RunEveryHook("name " + testing::PrintToString(t), s, {t.c_str()});
  }
}

TEST(BadInput, MegabyteTexts) {
  const std::string mega(1 << 20, 'A');
  // As a whole number these digits lie far beyond the largest double; behind "0." they round to 1,
  // so length is tested apart from magnitude.
  const std::string megaDigits(1 << 20, '9');
  // Each field is named after the blob's size so far, which keeps the names distinct: from 8
  // characters, ";F8=1" brings it to 13, then ";F13=1" to 19.
  std::string megaBlob = "Loc=2006";
  while (megaBlob.size() < (1u << 20)) megaBlob += ";F" + std::to_string(megaBlob.size()) + "=1";
  RunEveryHook("megabyte values",
               SampleWith({{"PRIMARY FLUID COMPONENT", mega},
                           {"BASE STREAM", mega},
                           {"TEMPERATURE", megaDigits + "\nF"},
                           {"LIQUID MASS FLOW", "0." + megaDigits + "\nlb/h"},
                           {"VAPOR MASS FLOW", megaDigits},
                           {"TOTAL MASS FLOW", "1\n" + mega}},
                          {{"TEMPERATURE", megaBlob}, {"TOTAL MASS FLOW", megaBlob}, {"LIQUID MASS DENSITY", megaBlob}}));
  hostsdk::Stream names = SampleStream();
  names.Add(mega.c_str(), mega.c_str(), 0, mega.c_str());
  RunEveryHook("megabyte name", names, {mega.c_str()});
  // A component name of a megabyte whose set cannot exist: PFCUpdate still
  // looks it up and answers 0 with the stream unchanged.
  hostsdk::Stream pfc = SampleWith({{"PRIMARY FLUID COMPONENT", mega}});
  const Snapshot before = SnapshotOf(pfc);
  CGReportCore core(5);
  EXPECT_EQ(tolvik_test::LoadModule().PFCUpdate(&pfc.names, &pfc.values, &pfc.facets, "PRIMARY FLUID COMPONENT",
                                                &core),
            0);
  EXPECT_EQ(SnapshotOf(pfc), before);
}

TEST(BadInput, NumbersAtAndBeyondTheRangeOfADouble) {
  // Besides the limits there are numbers that overflow or underflow, the spellings of NaN and
  // infinity that strtod accepts, a hexadecimal number, an exponent without digits and a doubled
  // sign.
  const std::vector<std::string> numbers = {"1.7976931348623157e308", "-1.7976931348623157e308", "1e309", "-1e309",
                                            "4.9e-324", "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e-400",
                                            "9.3e12", "0x10", "1e", "--1"};
  for (const std::string& n : numbers) {
    // Total and phases carry the same number. At 1.797e308 each flow is finite, yet the sum of two
    // is infinite. The vapor flow has no unit line.
    RunEveryHook("number " + n,
                 SampleWith({{"PRIMARY FLUID COMPONENT", "WATER"},
                             {"TOTAL MASS FLOW", n + "\nlb/h"},
                             {"LIQUID MASS FLOW", n + "\nlb/h"},
                             {"VAPOR MASS FLOW", n},
                             {"SOLID MASS FLOW", n + "\nlb/h"}},
                            {{"TEMPERATURE", "Loc=" + n}, {"TOTAL MASS FLOW", "Loc=" + n}}));
    RunEveryHook("user temperature " + n,
                 SampleWith({{"PRIMARY FLUID COMPONENT", "NITROGEN"}, {"TEMPERATURE", n + "\nF"}, {"PRESSURE", n}},
                            {{"TEMPERATURE", "Loc=" + n}, {"PRESSURE", "Loc=" + n}}));
  }
}

TEST(BadInput, MalformedFacetBlobs) {
  // Covers a key without "=", an empty key, broken escapes, empty fields, a repeated key and stray
  // separators. In percent-encoding %32 is the digit 2, so "%32006" spells 2006. "Lock" begins
  // with "Loc" but is another key.
  for (const char* blob : {"Loc", "=5", "Loc=%G1", "%", ";;;;", "Loc=2006;Loc=2001", "Loc=2006;", ";Loc=2006",
                           "Loc=%32006", "Lock=1;Loc=2006", "Loc=2006.5", "Loc=\n"}) {
    hostsdk::Stream s = SampleWith({{"PRIMARY FLUID COMPONENT", "WATER"}, {"LIQUID MASS FLOW", "3\nlb/h"}});
    // Every slot gets the blob, so a hook meets it whichever slot's facets it reads.
    for (uint32_t i = 0; i < s.facets.GetLength(); ++i) s.facets.SetAt(i, blob, 0);
    RunEveryHook(std::string("blob ") + blob, s);
  }
}

}  // namespace
}  // namespace tolvik_reliability
