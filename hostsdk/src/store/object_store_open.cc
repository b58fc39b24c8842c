#include "object_store_open.h"

#include <cstdio>
#include <mutex>

#include "file_identity.h"
#include "hostsdk/defprop_schema.h"

namespace hostsdk::defprop {

namespace {

constexpr int kBusyTimeoutMs = 200;
// The progress handler runs every this many steps.
constexpr int kStepsPerCheck = 1000;
// Steps for the checks made on opening (the schema is a few rows).
constexpr long long kOpenSteps = 1'000'000;
constexpr const char* kReadOnlyVfsName = "tolvik-store-readonly";

thread_local long long tStepsLeft = kOpenSteps;

int SpendSteps(void*) {
  tStepsLeft -= kStepsPerCheck;
  return tStepsLeft < 0 ? 1 : 0;
}

// The file layer of store connections: the platform's own, except that it
// opens nothing but the main database file, and that read-only.
sqlite3_vfs gReadOnlyVfs;

int ReadOnlyOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;  // nothing to close should the open be refused
  if (!(flags & SQLITE_OPEN_MAIN_DB) || name == nullptr) return SQLITE_CANTOPEN;
  flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE)) | SQLITE_OPEN_READONLY;
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xOpen(base, name, file, flags, outFlags);
}

const char* ReadOnlyVfs() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) return;
    gReadOnlyVfs = *base;
    gReadOnlyVfs.pNext = nullptr;
    gReadOnlyVfs.zName = kReadOnlyVfsName;
    gReadOnlyVfs.pAppData = base;
    gReadOnlyVfs.xOpen = ReadOnlyOpen;
    registered = sqlite3_vfs_register(&gReadOnlyVfs, 0) == SQLITE_OK;
  });
  return registered ? kReadOnlyVfsName : nullptr;
}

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

constexpr const char* kSelectSchema = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name";

// The schema rows (all but their root pages) as one text, or "" on an error.
std::string SchemaText(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, kSelectSchema, -1, &stmt, nullptr) != SQLITE_OK) return {};
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int column = 0; column < 4; ++column) {
      text += ColumnText(stmt, column);
      text += '\0';
    }
    text += '\n';
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? text : std::string();
}

// The schema that the builder writes, as SchemaText gives it.
const std::string& BuilderSchema() {
  static const std::string schema = [] {
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kCreateSchema, nullptr, nullptr, nullptr) == SQLITE_OK) {
      text = SchemaText(db);
    }
    sqlite3_close_v2(db);
    return text;
  }();
  return schema;
}

// True when the file at path is exactly as long as the pages SQLite counts.
// SQLite reads a page cut short by truncation as zero-filled, which can leave
// a store that passes its checks but holds damaged texts.
bool WholePages(sqlite3* db, const std::string& path) {
  FileId id;
  if (!IdentifyFile(path, &id)) return false;
  const long long pageSize = QueryInt(db, "PRAGMA page_size", 0);
  const long long pageCount = QueryInt(db, "PRAGMA page_count", -1);
  return pageSize > 0 && pageCount >= 0 && pageSize * pageCount == id.size;
}

}  // namespace

void SetQuerySteps(long long steps) { tStepsLeft = steps; }

sqlite3* OpenStoreReadOnly(const std::string& path) {
  const char* vfs = ReadOnlyVfs();
  if (path.empty() || vfs == nullptr) return nullptr;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  if (sqlite3_open_v2(FileUri(path).c_str(), &db, flags, vfs) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_progress_handler(db, kStepsPerCheck, SpendSteps, nullptr);
  SetQuerySteps(kOpenSteps);
  // Stores are replaced by renaming, so a writer's lock on the file is rare
  // and short (an edit in place); wait for it a little, never for long.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Sorting or materialising in memory, as no temporary file may be opened.
  const std::string& schema = BuilderSchema();
  if (sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK ||
      QueryInt(db, "PRAGMA application_id", 0) != kApplicationId ||
      QueryInt(db, "PRAGMA user_version", 0) != kSchemaVersion || schema.empty() || SchemaText(db) != schema ||
      !WholePages(db, path)) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

long long QueryInt(sqlite3* db, const char* sql, long long fallback) {
  sqlite3_stmt* stmt = nullptr;
  long long value = fallback;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    value = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return value;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : std::string();
}

}  // namespace hostsdk::defprop
