// CzevSysGenericObject over a default property store: inheritance, names
// taken literally, stores that are not readable, and fresh reads of a store
// that changed between two constructions.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/defprop.h"
#include "hostsdk/trace.h"
#include "support/temp_dir.h"

namespace {

using tolvik_test::MoveModifiedTimeBack;
using tolvik_test::ReadFile;
using tolvik_test::TempDir;
using tolvik_test::WriteFile;

struct Value {
  std::string text;
  int found;
};

// The object's value for slot, or nothing; checks that a miss leaves the slot
// untouched and reports found 0.
std::optional<Value> Read(const CzevSysGenericObject& object, const char* slot) {
  CzevSlot value("untouched");
  int found = -1;
  if (!object.GetValueWithInheritance(slot, value, &found)) {
    EXPECT_EQ(found, 0) << slot;
    EXPECT_STREQ(value.ValueText(), "untouched") << slot;
    return std::nullopt;
  }
  return Value{value.ValueText(), found};
}

std::optional<std::string> ReadText(const std::string& store, const char* name, const char* slot) {
  CzevSysGenericObject object(7, store.c_str(), name, 0, nullptr);
  std::optional<Value> v = object.IsValid() ? Read(object, slot) : std::nullopt;
  return v ? std::optional<std::string>(v->text) : std::nullopt;
}

void Build(const std::string& text, const std::string& store) {
  hostsdk::Status status = hostsdk::BuildDefPropStoreFromText(text, store);
  ASSERT_TRUE(status.ok()) << status.message();
}

// Runs SQL on the store through a writable connection of its own.
void Exec(const std::string& store, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(ObjectStore, OwnValueWinsThenNearestAncestor) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[G]\nX = g\nY = g\nZ = 300 K\n[P]\ninherits = G\nX = p\nY = p\n[C]\ninherits = P\nX = 25 C\n", store);
  CzevSysGenericObject c(1, store.c_str(), "C", 0, nullptr);
  ASSERT_TRUE(c.IsValid());
  struct Case {
    const char* slot;
    const char* text;
    int found;
  } cases[] = {{"X", "25\nC", 1}, {"Y", "p", 2}, {"Z", "300\nK", 3}};
  for (const Case& k : cases) {
    std::optional<Value> v = Read(c, k.slot);
    ASSERT_TRUE(v) << k.slot;
    EXPECT_EQ(v->text, k.text);
    EXPECT_EQ(v->found, k.found);
  }
  EXPECT_FALSE(Read(c, "W"));
  EXPECT_FALSE(Read(c, "x"));  // names are exact
  CzevSlot slot;
  EXPECT_EQ(c.GetValueWithInheritance(nullptr, slot, nullptr), 0);
  EXPECT_EQ(c.GetValueWithInheritance("X", slot, nullptr), 1);  // found may be null
  EXPECT_TRUE(slot.IsNumber());
  EXPECT_EQ(slot.Number(), 25);
  EXPECT_STREQ(slot.Units().Text(), "C");
}

TEST(ObjectStore, OverDeepChainIsCutAtThirtyTwo) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  // O0 inherits O1 ... O39; O(k) is at depth k + 1 from O0.
  std::string text;
  for (int k = 0; k < 40; ++k) {
    text += "[O" + std::to_string(k) + "]\n";
    if (k + 1 < 40) text += "inherits = O" + std::to_string(k + 1) + "\n";
    text += "AT" + std::to_string(k + 1) + " = " + std::to_string(k + 1) + "\n";
  }
  Build(text, store);
  CzevSysGenericObject o(0, store.c_str(), "O0", 0, nullptr);
  ASSERT_TRUE(o.IsValid());
  ASSERT_TRUE(Read(o, "AT32"));
  EXPECT_EQ(Read(o, "AT32")->found, 32);
  EXPECT_FALSE(Read(o, "AT33"));
  EXPECT_FALSE(Read(o, "AT40"));
}

TEST(ObjectStore, CycleGivesNoValueAndEnds) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[A]\ninherits = B\nOWN = a\n[B]\nX = b\n[S]\nOWN = s\n", store);
  // The builder refuses cycles; make them by hand as a damaged store would.
  Exec(store,
       "UPDATE objects SET parent_id = (SELECT id FROM objects WHERE name = 'A') WHERE name = 'B';"
       "UPDATE objects SET parent_id = id WHERE name = 'S';");
  CzevSysGenericObject a(0, store.c_str(), "A", 0, nullptr);
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(Read(a, "OWN")->found, 1);
  EXPECT_EQ(Read(a, "X")->found, 2);
  EXPECT_FALSE(Read(a, "MISSING"));
  CzevSysGenericObject s(0, store.c_str(), "S", 0, nullptr);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(Read(s, "OWN")->text, "s");
  EXPECT_FALSE(Read(s, "MISSING"));
}

// The store's listing resolves every object's state, source and fractions as
// the object store resolves them for the hooks, also where a chain is cut:
// over thirty-two deep, at a cycle, at a parent that is not there (whose
// stray slots count for nothing).
TEST(ObjectStore, ListingResolvesAsTheObjectStore) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  std::string text = "[A]\ninherits = B\nSOURCE = a\n[B]\nTEMPERATURE = 1 K\n[S]\nPRESSURE = 2 bar\n"
                     "[M]\nSOURCE = m\n[Phases]\nVAPOR FRACTION = 0\n[L - Default]\ninherits = Phases\n"
                     "SOLID FRACTION = 0\n";
  // O0 inherits O1 ... O39, each holding one listed slot.
  const char* listed[] = {"TEMPERATURE", "PRESSURE", "SOURCE", "VAPOR FRACTION", "SOLID FRACTION"};
  for (int k = 0; k < 40; ++k) {
    text += "[O" + std::to_string(k) + "]\n";
    if (k + 1 < 40) text += "inherits = O" + std::to_string(k + 1) + "\n";
    if (k >= 28) text += std::string(listed[k % 5]) + " = " + std::to_string(k) + "\n";
  }
  Build(text, store);
  Exec(store,
       "UPDATE objects SET parent_id = (SELECT id FROM objects WHERE name = 'A') WHERE name = 'B';"
       "UPDATE objects SET parent_id = id WHERE name = 'S';"
       "UPDATE objects SET parent_id = 99999 WHERE name = 'M';"
       "INSERT INTO slots VALUES (99999, 'TEMPERATURE', '3\nK');");

  std::vector<hostsdk::DefPropEntry> entries;
  const hostsdk::Status status = hostsdk::ListDefPropObjects(store, &entries);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(entries.size(), 46u);
  for (const hostsdk::DefPropEntry& e : entries) {
    CzevSysGenericObject object(0, store.c_str(), e.name.c_str(), 0, nullptr);
    ASSERT_TRUE(object.IsValid()) << e.name;
    auto resolved = [&](const char* slot) {
      const std::optional<Value> v = Read(object, slot);
      return v ? v->text : std::string();
    };
    EXPECT_EQ(e.temperature, resolved("TEMPERATURE")) << e.name;
    EXPECT_EQ(e.pressure, resolved("PRESSURE")) << e.name;
    EXPECT_EQ(e.source, resolved("SOURCE")) << e.name;
    auto number = [&](const char* slot) {
      CzevSlot value;
      return object.GetValueWithInheritance(slot, value, nullptr) && value.IsNumber()
                 ? std::optional<double>(value.Number())
                 : std::nullopt;
    };
    EXPECT_EQ(e.phase, hostsdk::PhaseCaseOfFractions(number("VAPOR FRACTION"), number("SOLID FRACTION"))) << e.name;
  }
  // What the cuts leave, as the object store gives it.
  EXPECT_EQ(entries[0].name, "A");
  EXPECT_EQ(entries[0].temperature, "1\nK");
  auto named = [&](const std::string& name) {
    return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  };
  EXPECT_EQ(named("M").temperature, "");
  // From O0, O31 lies at depth 32, the last kept, and O32 at 33; from O1, O32
  // lies at 32.
  EXPECT_EQ(named("O0").pressure, "31");
  EXPECT_EQ(named("O0").source, "");
  EXPECT_EQ(named("O1").source, "32");
  EXPECT_EQ(named("L - Default").phase, hostsdk::PhaseCase::kLiquid);

  // The visit stops where it is asked to; the count reads the names alone.
  int visited = 0;
  EXPECT_TRUE(hostsdk::VisitDefPropObjects(store, [&](const hostsdk::DefPropEntry&) { return ++visited < 3; }).ok());
  EXPECT_EQ(visited, 3);
  size_t sets = 0;
  size_t parents = 0;
  ASSERT_TRUE(hostsdk::CountDefPropObjects(store, &sets, &parents).ok());
  EXPECT_EQ(sets, 1u);
  EXPECT_EQ(parents, 45u);
  EXPECT_FALSE(hostsdk::CountDefPropObjects(dir.File("missing"), &sets, &parents).ok());
}

TEST(ObjectStore, NamesAreOnlyNames) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  const std::vector<std::string> names = {
      "O'Brien - Default", "50% \"quoted\" - Default", "a; DROP TABLE objects; --", "x' OR '1'='1",
      "%", "_", "[brackets]", "semi;colon"};
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += "[" + names[i] + "]\nINDEX = " + std::to_string(i) + "\n";
  Build(text, store);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadText(store, names[i].c_str(), "INDEX"), std::to_string(i)) << names[i];
  }
  for (const char* miss : {"y' OR '1'='1", "%%", "O'Brien", "o'brien - default", "O'Brien - Default ", ""}) {
    CzevSysGenericObject o(0, store.c_str(), miss, 0, nullptr);
    EXPECT_EQ(o.IsValid(), 0) << miss;
  }
  EXPECT_EQ(ReadText(store, "semi;colon", "INDEX"), "7");  // the store survived
}

TEST(ObjectStore, BackslashesInThePathAreSeparators) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[A]\nX = 1\n", store);
  std::string windows = store;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(ReadText(windows, "A", "X"), "1");
}

TEST(ObjectStore, UnreadableStoresAreNotValid) {
  TempDir dir;
  const std::string good = dir.File("good");
  Build("[A]\nX = 1\n", good);
  const std::string bytes = ReadFile(good);
  ASSERT_GT(bytes.size(), 4096u);

  std::mt19937 random(42);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string damaged = bytes;  // every page after the first overwritten
  for (size_t i = 4096; i < damaged.size(); ++i) damaged[i] = static_cast<char>(random());

  struct Case {
    const char* name;
    std::string content;  // written to the store path unless empty name
  } cases[] = {
      {"empty", ""},
      {"noise", noise},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"header only", bytes.substr(0, 100)},
      {"damaged", damaged},
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFile(path, c.content);
    CzevSysGenericObject o(0, path.c_str(), "A", 0, nullptr);
    EXPECT_EQ(o.IsValid(), 0) << c.name;
    EXPECT_FALSE(Read(o, "X")) << c.name;
  }

  const std::string foreign = dir.File("foreign");  // SQLite, but not a store
  Exec(foreign, "CREATE TABLE objects(name TEXT); INSERT INTO objects VALUES('A');");
  const std::string lookalike = dir.File("lookalike");  // our tables, another application id
  WriteFile(lookalike, bytes);
  Exec(lookalike, "PRAGMA application_id = 7;");
  std::filesystem::create_directory(dir.File("directory"));
  for (const std::string& path : {foreign, lookalike, dir.File("directory"), dir.File("missing"), std::string()}) {
    CzevSysGenericObject o(0, path.c_str(), "A", 0, nullptr);
    EXPECT_EQ(o.IsValid(), 0) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));  // never created
  CzevSysGenericObject nullPath(0, nullptr, "A", 0, nullptr), nullName(0, good.c_str(), nullptr, 0, nullptr);
  EXPECT_EQ(nullPath.IsValid(), 0);
  EXPECT_EQ(nullName.IsValid(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(ReadText(good, "A", "X"), "1");  // and a good one still reads
}

TEST(ObjectStore, RebuiltStoreIsReadFresh) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[A]\nX = 1\n", store);
  CzevSysGenericObject before(0, store.c_str(), "A", 0, nullptr);
  ASSERT_EQ(Read(before, "X")->text, "1");
  struct stat st1{};
  ASSERT_EQ(stat(store.c_str(), &st1), 0);

  // Renamed into place with the same size, well within the same second.
  Build("[A]\nX = 2\n", store);
  struct stat st2{};
  ASSERT_EQ(stat(store.c_str(), &st2), 0);
  ASSERT_EQ(st1.st_size, st2.st_size);
  EXPECT_EQ(ReadText(store, "A", "X"), "2");
  EXPECT_EQ(Read(before, "X")->text, "1");  // an object keeps what it read

  // Changed in place by another SQLite connection, same size.
  Exec(store, "UPDATE slots SET value = '3'");
  EXPECT_EQ(ReadText(store, "A", "X"), "3");

  // Another build's bytes copied over the same inode.
  const std::string other = dir.File("other");
  Build("[A]\nX = 4\n", other);
  WriteFile(store, ReadFile(other));
  EXPECT_EQ(ReadText(store, "A", "X"), "4");

  // Gone, then back.
  std::filesystem::remove(store);
  EXPECT_EQ(ReadText(store, "A", "X"), std::nullopt);
  Build("[A]\nX = 5\n[B]\nX = 6\n", store);
  EXPECT_EQ(ReadText(store, "A", "X"), "5");
  EXPECT_EQ(ReadText(store, "B", "X"), "6");
}

TEST(ObjectStore, ReaderHoldsNoLockAndWritesNothing) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[A]\nX = 1\n", store);
  const std::string bytes = ReadFile(store);
  CzevSysGenericObject kept(0, store.c_str(), "A", 0, nullptr);
  ASSERT_TRUE(kept.IsValid());
  ASSERT_TRUE(Read(kept, "X"));

  EXPECT_EQ(ReadFile(store), bytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no journal, no lock file

  // With objects alive and a cached connection, a writer gets its exclusive
  // lock at once.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE slots SET value = '2'; COMMIT;", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  EXPECT_EQ(ReadText(store, "A", "X"), "2");
}

// Sets the file's mtime an hour back, as a store that was built long ago.
void AgeFile(const std::string& path) { ASSERT_TRUE(MoveModifiedTimeBack(path, 3600)); }

TEST(ObjectStore, WarmLoadOfAnUnchangedStoreTakesNoLock) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[A]\nX = 1\n[B]\nX = 2\n", store);
  AgeFile(store);
  ASSERT_EQ(ReadText(store, "A", "X"), "1");

  // A writer holds the exclusive lock: a read that needs SQLite cannot get
  // its shared lock, but the object already resolved is answered at once.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ReadText(store, "A", "X"), "1");
  EXPECT_EQ(ReadText(store, "B", "X"), std::nullopt);  // not cached: it needs the lock
  ASSERT_EQ(sqlite3_exec(writer, "UPDATE slots SET value = '3'; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);

  // The commit moved the file's mtime, so the next load reads afresh.
  EXPECT_EQ(ReadText(store, "A", "X"), "3");
  EXPECT_EQ(ReadText(store, "B", "X"), "3");
}

TEST(ObjectStore, ThreadsReadWhileTheStoreIsRebuilt) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[P]\nY = p\n[A]\ninherits = P\nX = 0\n", store);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        CzevSysGenericObject o(0, store.c_str(), "A", 0, nullptr);
        if (!o.IsValid()) {
          ++bad;
          continue;
        }
        CzevSlot slot;
        if (!o.GetValueWithInheritance("X", slot, nullptr) || !slot.IsNumber() ||
            !o.GetValueWithInheritance("Y", slot, nullptr)) {
          ++bad;
        }
      }
    });
  }
  for (int i = 1; i <= 30; ++i) Build("[P]\nY = p\n[A]\ninherits = P\nX = " + std::to_string(i) + "\n", store);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ReadText(store, "A", "X"), "30");
}

TEST(ObjectStore, TraceRecordsOpensAndReads) {
  TempDir dir;
  const std::string store = dir.File("DefProp");
  Build("[A]\nX = 25 C\n", store);
  hostsdk::TraceRecorder recorder;
  {
    hostsdk::ScopedTrace scope(&recorder);
    CzevSysGenericObject a(4242, store.c_str(), "A", 0, nullptr);
    EXPECT_EQ(a.Instance(), 4242u);
    CzevSlot slot;
    a.GetValueWithInheritance("X", slot, nullptr);
    a.GetValueWithInheritance("NOPE", slot, nullptr);
    CzevSysGenericObject b(1, store.c_str(), "B", 0, nullptr);
  }
  const auto& events = recorder.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].op, "CzevSysGenericObject");
  for (const char* part : {"A", "4242", "valid=1"}) EXPECT_NE(events[0].detail.find(part), std::string::npos);
  EXPECT_EQ(events[1].op, "GetValueWithInheritance");
  EXPECT_NE(events[1].detail.find("25"), std::string::npos);
  EXPECT_NE(events[2].detail.find("none"), std::string::npos);
  EXPECT_NE(events[3].detail.find("valid=0"), std::string::npos);

  // Off again: nothing more is recorded, and the instance does not change
  // what is read.
  EXPECT_EQ(ReadText(store, "A", "X"), "25\nC");
  EXPECT_EQ(recorder.Events().size(), 4u);
}

}  // namespace
