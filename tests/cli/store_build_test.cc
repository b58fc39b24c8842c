// tolvik-host defprop build over a store that another process (this test,
// through its own SQLite connection) holds open: on POSIX the new store
// takes the name while the holder keeps reading the old one; on Windows,
// which replaces no open file, the build fails, naming the store, and the
// store stays as it was until nothing holds it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using tolvik_test::HostRun;
using tolvik_test::RunHost;

// The value of A's VAPOR FRACTION in the store (a property that the checks
// of the store's content accept from 0 to 1), read through a connection of
// its own (or the one given).
std::string FractionIn(const std::string& store, sqlite3* db = nullptr) {
  sqlite3* own = nullptr;
  if (!db && sqlite3_open_v2(store.c_str(), &own, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(own);
    return "(no store)";
  }
  sqlite3_stmt* stmt = nullptr;
  std::string value = "(none)";
  const char* sql = "SELECT value FROM slots WHERE name = 'VAPOR FRACTION'";
  if (sqlite3_prepare_v2(db ? db : own, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(own);
  return value;
}

HostRun Build(const tolvik_test::TempDir& dir, const std::string& fraction) {
  tolvik_test::WriteFile(dir.File("store.src"), "[A]\nVAPOR FRACTION = " + fraction + "\n");
  return RunHost({"defprop", "build", dir.File("store.src"), dir.File("cache")});
}

TEST(StoreBuild, OverAStoreThatAnotherProcessHoldsOpen) {
  tolvik_test::TempDir dir;
  const std::string store = dir.File("cache") + "/DefProp";
  HostRun run = Build(dir, "0.1");
  ASSERT_EQ(run.status, 0) << run.err;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &holder, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(FractionIn(store, holder), "0.1");

  run = Build(dir, "0.2");
#ifdef _WIN32
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("tolvik-host: " + store + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("the file is open in a process, and Windows replaces no open file"), std::string::npos)
      << run.err;
  EXPECT_EQ(FractionIn(store, holder), "0.1");
  sqlite3_close(holder);
  EXPECT_EQ(FractionIn(store), "0.1");
  // Once nothing holds it, the store is replaced.
  run = Build(dir, "0.3");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FractionIn(store), "0.3");
#else
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FractionIn(store, holder), "0.1");  // the old file, still open
  sqlite3_close(holder);
  EXPECT_EQ(FractionIn(store), "0.2");
#endif
}

}  // namespace
