// The floor of `tolvik-host components` on a large store: a program that reads
// the rows that the listing reads, with the SQLite C API alone, and does
// nothing else with them. In one read transaction it walks every object in
// name order with its own rows of the five slots the listing shows
// ("VAPOR FRACTION", "SOLID FRACTION", "TEMPERATURE", "PRESSURE", "SOURCE"),
// each object's slots read in one range of their key (the quickest form of
// the query), and reads each parent that an object names, with its own rows
// of those slots, once (its parents along with it); it takes every text it
// steps over and prints nothing but, on failure, a reason.
//
//   bench_components_floor STORE
#include <sqlite3.h>

#include <cstdio>
#include <set>

namespace {

#define LISTED_SLOTS "('VAPOR FRACTION', 'SOLID FRACTION', 'TEMPERATURE', 'PRESSURE', 'SOURCE')"
constexpr const char* kRows =
    "SELECT o.id, o.name, o.parent_id, s.name, s.value FROM objects AS o LEFT JOIN slots AS s "
    "ON s.object_id = o.id AND +s.name IN " LISTED_SLOTS " ORDER BY o.name";
constexpr const char* kParent = "SELECT parent_id FROM objects WHERE id = ?1";
constexpr const char* kSlots = "SELECT name, value FROM slots WHERE object_id = ?1 AND name IN " LISTED_SLOTS;

// The bytes of the text columns of the current row, so that each is read.
size_t TextBytes(sqlite3_stmt* stmt, int from, int count) {
  size_t bytes = 0;
  for (int column = from; column < from + count; ++column) {
    if (sqlite3_column_text(stmt, column)) bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, column));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s STORE\n", argv[0]);
    return 2;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* rows = nullptr;
  sqlite3_stmt* parent = nullptr;
  sqlite3_stmt* slots = nullptr;
  bool ok = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, kRows, -1, &rows, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, kParent, -1, &parent, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, kSlots, -1, &slots, nullptr) == SQLITE_OK;
  size_t bytes = 0;
  std::set<sqlite3_int64> read;  // the ancestors read: a few in the stores the listing is timed on
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(rows)) == SQLITE_ROW) {
    bytes += TextBytes(rows, 1, 1) + TextBytes(rows, 3, 2);
    // The ancestors not read yet, nearest first, each with its own rows.
    bool hasParent = sqlite3_column_type(rows, 2) != SQLITE_NULL;
    for (sqlite3_int64 id = sqlite3_column_int64(rows, 2); hasParent && read.insert(id).second;) {
      sqlite3_bind_int64(slots, 1, id);
      while (sqlite3_step(slots) == SQLITE_ROW) bytes += TextBytes(slots, 0, 2);
      sqlite3_reset(slots);
      sqlite3_bind_int64(parent, 1, id);
      hasParent = sqlite3_step(parent) == SQLITE_ROW && sqlite3_column_type(parent, 0) != SQLITE_NULL;
      if (hasParent) id = sqlite3_column_int64(parent, 0);
      sqlite3_reset(parent);
    }
  }
  ok = ok && rc == SQLITE_DONE;
  sqlite3_finalize(slots);
  sqlite3_finalize(parent);
  sqlite3_finalize(rows);
  if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (!ok) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  return bytes > 0 ? 0 : 1;
}
