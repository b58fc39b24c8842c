// Building a store over one that another connection holds open: on POSIX
// the new file takes the name while the holder keeps reading the old one; on
// Windows, which replaces no open file, the build fails, naming the store,
// and the store stays as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/defprop.h"
#include "support/temp_dir.h"

namespace {

std::string ReadX(const std::string& store) {
  CzevSysGenericObject object(0, store.c_str(), "A", 0, nullptr);
  CzevSlot slot;
  return object.IsValid() && object.GetValueWithInheritance("X", slot, nullptr) ? slot.ValueText() : "(none)";
}

// The one value of X that a connection of its own reads.
std::string HeldX(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::string value = "(none)";
  if (sqlite3_prepare_v2(db, "SELECT value FROM slots WHERE name = 'X'", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return value;
}

TEST(HeldStore, BuildOverAStoreThatAConnectionHoldsOpen) {
  tolvik_test::TempDir dir;
  const std::string store = dir.File("DefProp");
  ASSERT_TRUE(hostsdk::BuildDefPropStoreFromText("[A]\nX = 1\n", store).ok());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &holder, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(HeldX(holder), "1");

  const hostsdk::Status rebuilt = hostsdk::BuildDefPropStoreFromText("[A]\nX = 2\n", store);
#ifdef _WIN32
  EXPECT_FALSE(rebuilt.ok());
  EXPECT_EQ(rebuilt.message().rfind(store + ": ", 0), 0u) << rebuilt.message();
  EXPECT_NE(rebuilt.message().find("open in a process"), std::string::npos) << rebuilt.message();
  EXPECT_EQ(ReadX(store), "1");
  EXPECT_EQ(HeldX(holder), "1");
  sqlite3_close(holder);
  // Once nothing holds it, the store is replaced.
  ASSERT_TRUE(hostsdk::BuildDefPropStoreFromText("[A]\nX = 3\n", store).ok());
  EXPECT_EQ(ReadX(store), "3");
#else
  EXPECT_TRUE(rebuilt.ok()) << rebuilt.message();
  EXPECT_EQ(ReadX(store), "2");
  EXPECT_EQ(HeldX(holder), "1");  // the old file, still open
  sqlite3_close(holder);
#endif
  // The store's own readers hold nothing between loads: a reader that has
  // loaded stands in no build's way.
  ASSERT_TRUE(hostsdk::BuildDefPropStoreFromText("[A]\nX = 4\n", store).ok());
  EXPECT_EQ(ReadX(store), "4");
  EXPECT_TRUE(hostsdk::BuildDefPropStoreFromText("[A]\nX = 5\n", store).ok());
  EXPECT_EQ(ReadX(store), "5");
}

}  // namespace
