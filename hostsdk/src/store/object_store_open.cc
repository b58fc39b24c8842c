#include "object_store_open.h"

#include <sys/stat.h>

#include <cstdio>

#include "defprop_schema.h"

namespace hostsdk::defprop {

namespace {

constexpr int kBusyTimeoutMs = 200;

// A path as a file: URI, so that '?', '#' and '%' in it are only characters
// of the name and mode=ro holds whatever SQLite's URI default is.
std::string FileUri(const std::string& path) {
  std::string uri = path.empty() || path.front() != '/' ? "file:" : "file://";
  for (unsigned char c : path) {
    if (c == '?' || c == '#' || c == '%' || c <= 0x20 || c >= 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?mode=ro";
}

// The single integer that sql gives, or fallback on any error.
long long QueryInt(sqlite3* db, const char* sql, long long fallback) {
  sqlite3_stmt* stmt = nullptr;
  long long value = fallback;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    value = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return value;
}

// True when "PRAGMA quick_check" answers the one row "ok".
bool QuickCheck(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    ok = text && std::string(reinterpret_cast<const char*>(text)) == "ok";
  }
  sqlite3_finalize(stmt);
  return ok;
}

// True when the file at path is exactly as long as the pages SQLite counts.
// SQLite reads a page cut short by truncation as zero-filled, which can leave
// a store that passes its checks but holds damaged texts.
bool WholePages(sqlite3* db, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const long long pageSize = QueryInt(db, "PRAGMA page_size", 0);
  const long long pageCount = QueryInt(db, "PRAGMA page_count", -1);
  return pageSize > 0 && pageCount >= 0 && pageSize * pageCount == static_cast<long long>(st.st_size);
}

}  // namespace

sqlite3* OpenStoreReadOnly(const std::string& path) {
  if (path.empty()) return nullptr;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  if (sqlite3_open_v2(FileUri(path).c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // Stores are replaced by renaming, so a writer's lock on the file is rare
  // and short (an edit in place); wait for it a little, never for long.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The checks read the whole (small) file once per connection, so a
  // truncated or damaged store is refused here rather than half read later.
  if (QueryInt(db, "PRAGMA application_id", 0) != kApplicationId ||
      QueryInt(db, "PRAGMA user_version", 0) != kSchemaVersion || !WholePages(db, path) || !QuickCheck(db)) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : std::string();
}

}  // namespace hostsdk::defprop
