// PFCUpdate against a damaged default property store: truncated, overwritten
// with random bytes, of a foreign layout, replaced by a directory, or gone.
// Each call must answer 0 and leave the stream exactly as it was, even though
// the stream carries defaulted slots that a call reaching the set would clear,
// and even though the thread's store connection had read the good file just
// before it was damaged in place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hostsdk/install_settings.h"
#include "reliability_support.h"
#include "support/temp_dir.h"
#include "tolvik/store_conventions.h"

namespace tolvik_reliability {
namespace {

namespace fs = std::filesystem;

class StoreFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ShippedStorePath())) << ShippedStorePath();
    std::ifstream in(ShippedStorePath(), std::ios::binary);
    good_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(good_.size(), 1024u);
  }
  void TearDown() override {
    hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, nullptr);
  }

  // A fresh directory holding the good store, with the registry pointed at it.
  std::string FreshStore() {
    const std::string dir = root_ + "/case" + std::to_string(cases_++);
    fs::create_directory(dir);
    Write(dir + "/" + tolvik::kDefPropFileName, good_);
    hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, dir.c_str());
    return dir + "/" + tolvik::kDefPropFileName;
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  int Pfc(hostsdk::Stream& s, const char* component) {
    list2_modify_slot_value(&s.names, &s.values, "PRIMARY FLUID COMPONENT", component, 0);
    return tolvik_test::LoadModule().PFCUpdate(&s.names, &s.values, &s.facets, "PRIMARY FLUID COMPONENT", &core_);
  }

  // Fills the stream from the good store at path (so its connection is
  // cached), lets damage change the file, and expects the next component
  // change to answer 0 with the stream as it was.
  template <typename Damage>
  void ExpectRefused(const std::string& label, Damage damage) {
    SCOPED_TRACE(label);
    const std::string path = FreshStore();
    hostsdk::Stream s = SampleStream();
    ASSERT_EQ(Pfc(s, "WATER"), 1);
    list2_modify_slot_value(&s.names, &s.values, "PRIMARY FLUID COMPONENT", "NITROGEN", 0);
    const Snapshot before = SnapshotOf(s);
    damage(path);
    EXPECT_EQ(tolvik_test::LoadModule().PFCUpdate(&s.names, &s.values, &s.facets, "PRIMARY FLUID COMPONENT", &core_),
              0);
    EXPECT_EQ(SnapshotOf(s), before);
  }

  tolvik_test::TempDir scratch_;
  const std::string& root_ = scratch_.path();
  std::string good_;
  int cases_ = 0;
  CGReportCore core_{9};
};

TEST_F(StoreFaultTest, TheGoodStoreFillsTheStream) {
  // The baseline that makes the refusals below meaningful: the same calls on
  // the undamaged copy go through and change the stream.
  FreshStore();
  hostsdk::Stream s = SampleStream();
  ASSERT_EQ(Pfc(s, "WATER"), 1);
  const Snapshot water = SnapshotOf(s);
  EXPECT_EQ(Pfc(s, "NITROGEN"), 1);
  EXPECT_NE(SnapshotOf(s), water);
  EXPECT_EQ(Pfc(s, "SODIUM CHLORIDE"), 1);
}

TEST_F(StoreFaultTest, AWarmCallNeedsNoLockOnAnUnchangedStore) {
  // A store built long ago, read once: while a writer holds its exclusive
  // lock, the same component is served from what was read; another one,
  // which needs the file, is refused as unreadable and changes nothing.
  const std::string path = FreshStore();
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 3600;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  hostsdk::Stream s = SampleStream();
  ASSERT_EQ(Pfc(s, "WATER"), 1);
  const Snapshot water = SnapshotOf(s);

  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Pfc(s, "WATER"), 1);
  EXPECT_EQ(SnapshotOf(s), water);
  EXPECT_EQ(Pfc(s, "NITROGEN"), 0);
  list2_modify_slot_value(&s.names, &s.values, "PRIMARY FLUID COMPONENT", "WATER", 0);
  EXPECT_EQ(SnapshotOf(s), water);
  sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(Pfc(s, "NITROGEN"), 1);
}

TEST_F(StoreFaultTest, Truncated) {
  std::vector<size_t> lengths = {1, 15, 16, 99, 100, 101, 511, 513, 4095, 4097, good_.size() - 1};
  for (size_t n = 0; n < good_.size(); n += 512) lengths.push_back(n);
  for (size_t n : lengths) {
    if (n >= good_.size()) continue;
    ExpectRefused("truncated to " + std::to_string(n), [&](const std::string& path) { fs::resize_file(path, n); });
  }
}

TEST_F(StoreFaultTest, OverwrittenWithRandomBytes) {
  std::mt19937 rng(20240611);
  auto randomBytes = [&](size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
  };
  for (int round = 0; round < 4; ++round) {
    ExpectRefused("random file " + std::to_string(round),
                  [&](const std::string& path) { Write(path, randomBytes(good_.size())); });
  }
  // The SQLite header kept, everything behind it random; and the header
  // random, the pages behind it intact.
  ExpectRefused("random after the header",
                [&](const std::string& path) { Write(path, good_.substr(0, 100) + randomBytes(good_.size() - 100)); });
  ExpectRefused("random header", [&](const std::string& path) { Write(path, randomBytes(100) + good_.substr(100)); });
  ExpectRefused("empty file", [&](const std::string& path) { Write(path, ""); });
}

// An SQLite file that is not a default property store.
void MakeDatabase(const std::string& path, const std::string& sql) {
  fs::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

TEST_F(StoreFaultTest, ForeignLayouts) {
  // The store's own tables, filled, but without its identity; then with its
  // identity and a layout version it does not know; then other tables.
  const std::string tables =
      "CREATE TABLE objects(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, parent_id INTEGER);"
      "CREATE TABLE slots(object_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,"
      " PRIMARY KEY(object_id, name)) WITHOUT ROWID;"
      "INSERT INTO objects VALUES(1, 'NITROGEN - Default', NULL);"
      "INSERT INTO slots VALUES(1, 'VAPOR FRACTION', '1'), (1, 'SOLID FRACTION', '0'),"
      " (1, 'TEMPERATURE', '20\nC');";
  ExpectRefused("store tables, no application id", [&](const std::string& path) { MakeDatabase(path, tables); });
  ExpectRefused("unknown layout version", [&](const std::string& path) {
    MakeDatabase(path, "PRAGMA application_id = 1413763155; PRAGMA user_version = 99;" + tables);
  });
  ExpectRefused("other tables", [&](const std::string& path) {
    MakeDatabase(path, "PRAGMA application_id = 1413763155; PRAGMA user_version = 1;"
                       "CREATE TABLE objects(name TEXT, data BLOB);"
                       "INSERT INTO objects VALUES('NITROGEN - Default', x'00');");
  });
  ExpectRefused("no tables", [&](const std::string& path) { MakeDatabase(path, "PRAGMA user_version = 1;"); });
}

// The files in the store's directory.
std::vector<std::string> DirectoryOf(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StoreFaultTest, WriteAheadLogStoreIsRefusedAndGetsNoFiles) {
  // Switched to WAL journal mode by someone else's tool; its -wal and -shm
  // files are gone once that tool closes. Reading it would need them back.
  ExpectRefused("WAL mode", [](const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; UPDATE slots SET value = value", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    ASSERT_EQ(DirectoryOf(path), std::vector<std::string>{"DefProp"});
  });
  EXPECT_EQ(DirectoryOf(root_ + "/case0/DefProp"), std::vector<std::string>{"DefProp"});
}

TEST_F(StoreFaultTest, EndlessViewsAreRefused) {
  // The store's identity, with its two tables replaced by views over a
  // recursive query that never ends and never yields the name asked for.
  const std::string views =
      "PRAGMA application_id = 1413763155; PRAGMA user_version = 1;"
      "CREATE VIEW objects(id, name, parent_id) AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
      " SELECT n, 'object ' || n, NULL FROM r;"
      "CREATE VIEW slots(object_id, name, value) AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
      " SELECT n, 'slot ' || n, '1' FROM r;";
  ExpectRefused("endless views", [&](const std::string& path) { MakeDatabase(path, views); });
  // The same views beside the real tables, under other names.
  ExpectRefused("an extra endless view", [&](const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE VIEW endless(n) AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
                           " SELECT n FROM r",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  });
}

TEST_F(StoreFaultTest, ADirectoryOrNothing) {
  ExpectRefused("directory", [](const std::string& path) {
    fs::remove(path);
    fs::create_directory(path);
  });
  ExpectRefused("missing", [](const std::string& path) { fs::remove(path); });
  ExpectRefused("missing directory", [](const std::string& path) { fs::remove_all(fs::path(path).parent_path()); });
}

}  // namespace
}  // namespace tolvik_reliability
