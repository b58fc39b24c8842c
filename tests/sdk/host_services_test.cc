// Host strings, the number formatter, message boxes, trace, the record of
// host calls and faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "host/afx.h"
#include "host/compiler_util.h"
#include "host/dllist.h"
#include "host/zev_string.h"
#include "hostsdk/call_record.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/message_boxes.h"
#include "hostsdk/trace.h"

namespace {

TEST(ZevString, Operations) {
  // A null pointer stands for the empty text, here and in the += below, instead of causing a
  // fault.
  CzevString s(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(s.IsBlank());
  s = " ab\t\n";
  EXPECT_FALSE(s.IsBlank());
  s.MakeReverse();
  EXPECT_STREQ(s.Text(), "\n\tba ");
  // Only the leading line feed and tab go; the blank at the end stays, which is why the later
  // texts still contain it.
  s.TrimLeft();
  EXPECT_STREQ(s.Text(), "ba ");
  s.SetAt(0, 'x');
  // The text has three characters, so index 10 is past its end: the write is dropped and the
  // string does not grow. Reading past the end, as s[99] does below, gives the zero character.
  s.SetAt(10, 'y');
  EXPECT_STREQ(s.Text(), "xa ");
  s += "z";
  s += nullptr;
  EXPECT_STREQ(s.Text(), "xa z");
  EXPECT_EQ(s[1], 'a');
  EXPECT_EQ(s[99], '\0');
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(CzevString("  \t").IsBlank());
}

TEST(NumberFormatter, ShortestTextThatReadsBack) {
  char text[256];
  // The list includes both ends of the range of a double. The comparison below takes 0.0 and -0.0
  // as equal, so the sign of a zero is not checked.
  for (double v : {0.0, -0.0, 0.1, 2.5, 1e-300, 1e300, -123456.789, std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::denorm_min()}) {
    compiler_float_to_string(v, text);
    EXPECT_EQ(std::strtod(text, nullptr), v) << text;
    // With its terminating zero the text fits into 32 bytes.
    EXPECT_LT(std::string(text).size(), 32u);
  }
  // 0.10000000000000001 would read back to the same double, so this is the case that tells the
  // shortest text from one that is merely exact.
  compiler_float_to_string(0.1, text);
  EXPECT_STREQ(text, "0.1");
  compiler_float_to_string(std::nan(""), text);
  EXPECT_STREQ(text, "nan");
}

TEST(MessageBoxes, DefaultsThenProcessThenThreadHandler) {
  // With no handler set, a yes/no question is answered no and a plain message OK, so nothing waits
  // for a user.
  EXPECT_EQ(AfxMessageBox("q", MB_YESNO, 0), IDNO);
  EXPECT_EQ(AfxMessageBox("m", MB_OK, 0), IDOK);
  hostsdk::SetMessageBoxHandler([](const char*, unsigned, unsigned) { return IDYES; });
  EXPECT_EQ(AfxMessageBox("q", MB_YESNO, 0), IDYES);
  {
    // Declared before the handler, since the lambda writes to it by reference and it must outlive
    // the handler.
    std::string seen;
    hostsdk::ScopedMessageBoxHandler scoped([&](const char* text, unsigned type, unsigned help) {
      seen = std::string(text) + "/" + std::to_string(type) + "/" + std::to_string(help);
      return IDNO;
    });
    EXPECT_EQ(AfxMessageBox("q", MB_YESNO, 0), IDNO);
    EXPECT_EQ(seen, "q/4/0");
  }
  // The end of the block removed the scoped handler, which puts the process handler back in
  // charge.
  EXPECT_EQ(AfxMessageBox("q", MB_YESNO, 0), IDYES);
  // A null handler brings the default answers back. Without this step the handler would go on
  // answering in later tests of the same process.
  hostsdk::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(AfxMessageBox("q", MB_YESNO, 0), IDNO);
}

TEST(Trace, RecordsOnlyWhileScoped) {
  CStrList list;
  // The label becomes the first part of the operation's name in the trace, as in
  // "slotNames.GetIndex".
  list.SetLabel("slotNames");
  list.Append("A");
  hostsdk::TraceRecorder recorder;
  uint32_t index = 0;
  {
    hostsdk::ScopedTrace scope(&recorder);
    list.GetIndex("A", index);
    list.GetTextAt(0);
  }
  // Made after the scope has ended, so the recorder holds two events and not three.
  list.GetIndex("A", index);
  ASSERT_EQ(recorder.Events().size(), 2u);
  EXPECT_EQ(recorder.Events()[0].op, "slotNames.GetIndex");
  EXPECT_EQ(recorder.Events()[0].detail, "\"A\" -> 0");
  EXPECT_EQ(recorder.Events()[1].op, "slotNames.GetTextAt");
  // Line feeds, quotes and other control characters come out escaped, so a quoted text stays on
  // one line and its end is unambiguous.
  EXPECT_EQ(hostsdk::TraceQuote("a\nb\"\x01"), "\"a\\nb\\\"\\x01\"");
}

// The record keeps what each call was given and answered, counts the
// clearing's writes, and past its bound counts the calls it drops.
TEST(CallRecord, KeepsCallsWhileScopedWithinItsBounds) {
  CStrList names, values;
  names.Append("TEMPERATURE");
  values.Append("25\nC");
  hostsdk::CallRecord record;
  {
    hostsdk::ScopedCallRecord scope(&record);
    list2_get_slot_value(&names, &values, "TEMPERATURE", nullptr);
    list2_get_slot_value(&names, &values, "PRESSURE", nullptr);
    // A bare 30 takes over the units of the old "25\nC". The record must show the text that ends
    // up in the list, not the argument.
    list2_add_slot_value(&names, &values, "TEMPERATURE", "30", 0);
    // This text has units and no number, the cleared form. The write succeeds and is only counted
    // by modified(), so five calls leave four entries. The next call fails for want of the name
    // and does get an entry.
    list2_modify_slot_value(&names, &values, "TEMPERATURE", "\nC", 0);
    list2_modify_slot_value(&names, &values, "PRESSURE", "\nC", 0);
  }
  list2_get_slot_value(&names, &values, "TEMPERATURE", nullptr);
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0].op, hostsdk::RecordedOp::kSlotRead);
  EXPECT_EQ(record[0].name, "TEMPERATURE");
  EXPECT_EQ(record[0].text, "25\nC");
  EXPECT_EQ(record[1].result, 0);  // no such slot
  EXPECT_EQ(record[2].op, hostsdk::RecordedOp::kSlotWrite);
  EXPECT_EQ(record[2].text, "30\nC");  // as stored, the units kept
  EXPECT_EQ(record[3].op, hostsdk::RecordedOp::kSlotModifyRefused);
  EXPECT_EQ(record.modified(), 1u);

  record.Clear();
  const std::string big(1000, 'x');
  {
    hostsdk::ScopedCallRecord scope(&record);
    // Each name looked up is 1000 bytes long and is not found, so it alone uses up the bound on
    // text. As many calls fit as the bound holds whole names, and the ten beyond that are dropped.
    for (size_t i = 0; i < hostsdk::CallRecord::kMaxTextBytes / big.size() + 10; ++i)
      list2_get_slot_value(&names, &values, big.c_str(), nullptr);
  }
  EXPECT_EQ(record.size(), hostsdk::CallRecord::kMaxTextBytes / big.size());
  EXPECT_EQ(record.dropped(), 10u);
  EXPECT_EQ(record[record.size() - 1].name, big);
}

TEST(FaultInjection, FailsTheChosenCallsOnly) {
  CStrList list;
  list.Append("A");
  uint32_t index = 0;
  // The two numbers mean: let one call through, then fail one. The first and third lookups
  // therefore succeed and the second fails, though "A" is in the list throughout.
  hostsdk::InjectFault(hostsdk::Fault::kGetIndex, 1, 1);
  EXPECT_TRUE(list.GetIndex("A", index));
  EXPECT_FALSE(list.GetIndex("A", index));
  EXPECT_TRUE(list.GetIndex("A", index));
  hostsdk::InjectFault(hostsdk::Fault::kSetAt);
  // Removes the SetAt fault before it has struck, so the write below goes through.
  hostsdk::ClearFaults();
  EXPECT_TRUE(list.SetAt(0, "B", 0));
}

}  // namespace
