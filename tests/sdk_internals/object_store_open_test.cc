// The store's read-only connections: every statement runs within its step
// budget, and nothing on such a connection can write or create a file.
#include "store/object_store_open.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <iterator>

#include "hostsdk/defprop.h"
#include "support/temp_dir.h"

namespace {

using tolvik_test::ReadFile;
using tolvik_test::TempDir;

// A connection must be released through SQLite, not by the delete that unique_ptr would use by
// default.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

TEST(StoreConnection, EveryStatementEndsWithinItsSteps) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  ASSERT_TRUE(hostsdk::BuildDefPropStoreFromText("[A]\nX = 1\n", store).ok());
  std::unique_ptr<sqlite3, Closer> db(hostsdk::defprop::OpenStoreReadOnly(store));
  ASSERT_TRUE(db);
  // The recursion has no end and count(*) yields no row before it, so the statement can't finish
  // by itself; the step budget has to stop it.
  const char* endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
  // Zero is a budget like the others, not a mark for "no limit".
  for (long long steps : {0LL, 5'000LL, hostsdk::defprop::kObjectReadSteps}) {
    SCOPED_TRACE(steps);
    hostsdk::defprop::SetQuerySteps(steps);
    EXPECT_EQ(sqlite3_exec(db.get(), endless, nullptr, nullptr, nullptr), SQLITE_INTERRUPT);
  }
  // A budget that suffices leaves the statement alone.
  hostsdk::defprop::SetQuerySteps(hostsdk::defprop::kObjectReadSteps);
  // This is the connection that was just interrupted three times, so it also shows that an
  // interrupt leaves it usable.
  EXPECT_EQ(sqlite3_exec(db.get(), "SELECT count(*) FROM slots", nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST(StoreConnection, WritesNothingAndCreatesNoFile) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  ASSERT_TRUE(hostsdk::BuildDefPropStoreFromText("[A]\nX = 1\n", store).ok());
  // Read before the store is opened, so that a change made by opening it would show too.
  const std::string bytes = ReadFile(store);
  std::unique_ptr<sqlite3, Closer> db(hostsdk::defprop::OpenStoreReadOnly(store));
  ASSERT_TRUE(db);
  hostsdk::defprop::SetQuerySteps(hostsdk::defprop::kObjectReadSteps);
  for (const char* sql : {"UPDATE slots SET value = '2'", "PRAGMA journal_mode = WAL",
                          "CREATE TEMP TABLE t(x)", "ATTACH 'other' AS other"}) {
    // The result is ignored, since the test judges by the files left behind.
    sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(ReadFile(store), bytes);
  // The store must be the one entry, with no journal or WAL file beside it. ATTACH was given a
  // relative path, which leads to the working directory, so that file needs its own check.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(std::filesystem::exists("other"));
}

}  // namespace
