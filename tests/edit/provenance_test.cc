// Which history entry a value is credited to.
#include "edit/provenance.h"

#include <gtest/gtest.h>

namespace tolvik_host {
namespace {

HistoryEntry SetEntry(const std::string& id, const SlotRecord& before, const SlotRecord& after, uint64_t leftOut = 0) {
  HistoryEntry e;
  e.id = id;
  e.command = "set";
  e.slots.push_back(SlotChange{0, before, after});
  e.slotsLeftOut = leftOut;
  return e;
}

// A newer entry that left slots out may have changed the slot: the older
// entry that once gave it the same text is not credited with it.
TEST(Provenance, AnEntryThatLeftSlotsOutHidesTheOlderEntriesOfTheSlotsItDoesNotList) {
  const SlotRecord described{"DESCRIPTION", "feed", 0, ""};
  const SlotRecord base{"BASE STREAM", "S-1", 0, ""};
  const StreamRecord record{"S", {described, base}};
  struct Case {
    const char* what;
    uint64_t leftOut;
    std::optional<std::string> entry;
  };
  for (const Case& c : {Case{"a newer entry complete", 0, "a"}, Case{"a newer entry with slots left out", 7, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    const std::vector<HistoryEntry> history{SetEntry("a", {"DESCRIPTION", "", 0, ""}, described),
                                            SetEntry("b", {"BASE STREAM", "", 0, ""}, base, c.leftOut)};
    std::vector<SlotProvenance> out;
    ASSERT_TRUE(ProvenanceOf(record, history, "", out).ok());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].entry ? std::optional<std::string>(out[0].entry->id) : std::nullopt, c.entry);
    ASSERT_TRUE(out[1].entry);  // the slot the incomplete entry lists is still its own
    EXPECT_EQ(out[1].entry->id, "b");
  }
}

}  // namespace
}  // namespace tolvik_host
