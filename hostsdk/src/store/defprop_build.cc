// Builder of the default property store: parses the sources, writes the
// SQLite store to a temporary file beside the target and renames it into
// place (hostsdk/atomic_file.h), so readers see the old store or the new one,
// never a half store.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "defprop_parse.h"
#include "hostsdk/defprop_schema.h"
#include "hostsdk/atomic_file.h"
#include "hostsdk/defprop.h"

namespace hostsdk {

namespace {

Status SqlError(sqlite3* db, const std::string& what) {
  return Status::Io("cannot write the store (" + what + "): " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A prepared statement released on every path.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK && stmt_; }
  sqlite3_stmt* get() const { return stmt_; }
  // Runs the bound statement to completion and resets it for the next use.
  bool Run() {
    int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

bool BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

Status WriteStore(sqlite3* db, const std::vector<DefPropObject>& objects) {
  // The file is private until renamed, so no journal on disk is needed; the
  // commit still syncs it before the rename makes it visible.
  const std::string setup = "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=FULL; PRAGMA application_id=" +
                            std::to_string(defprop::kApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(defprop::kSchemaVersion) + "; BEGIN;";
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return SqlError(db, "set-up");
  if (sqlite3_exec(db, defprop::kCreateSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return SqlError(db, "schema");

  Statement insertObject(db, "INSERT INTO objects(id, name) VALUES(?1, ?2)");
  Statement setParent(db, "UPDATE objects SET parent_id = ?2 WHERE id = ?1");
  Statement insertSlot(db, "INSERT INTO slots(object_id, name, value) VALUES(?1, ?2, ?3)");
  if (!insertObject.ok() || !setParent.ok() || !insertSlot.ok()) return SqlError(db, "prepare");

  std::map<std::string, sqlite3_int64> ids;
  sqlite3_int64 next = 1;
  for (const DefPropObject& object : objects) {
    ids[object.name] = next;
    if (sqlite3_bind_int64(insertObject.get(), 1, next) != SQLITE_OK || !BindText(insertObject.get(), 2, object.name) ||
        !insertObject.Run()) {
      return SqlError(db, "object \"" + object.name + "\"");
    }
    for (const auto& [name, value] : object.slots) {
      if (sqlite3_bind_int64(insertSlot.get(), 1, next) != SQLITE_OK || !BindText(insertSlot.get(), 2, name) ||
          !BindText(insertSlot.get(), 3, value) || !insertSlot.Run()) {
        return SqlError(db, "slot \"" + name + "\" of \"" + object.name + "\"");
      }
    }
    ++next;
  }
  for (const DefPropObject& object : objects) {
    if (object.parent.empty()) continue;
    if (sqlite3_bind_int64(setParent.get(), 1, ids[object.name]) != SQLITE_OK ||
        sqlite3_bind_int64(setParent.get(), 2, ids[object.parent]) != SQLITE_OK || !setParent.Run()) {
      return SqlError(db, "parent of \"" + object.name + "\"");
    }
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return SqlError(db, "commit");
  return {};
}

// Writes objects to tmpPath (an empty file already there).
Status WriteFile(const std::string& tmpPath, const std::vector<DefPropObject>& objects) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmpPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  Status status = rc == SQLITE_OK ? WriteStore(db, objects) : SqlError(db, "open");
  if (sqlite3_close(db) != SQLITE_OK && status.ok()) status = Status::Io("cannot write the store (close)");
  return status;
}

// Gives the new file a change counter of its own. SQLite writes the same
// counter into every fresh build, so a build copied over an open store in
// place (same inode and size, within one timestamp tick) would look unchanged
// to a reader's page cache and to PRAGMA data_version. The counter (offset 24)
// and its version-valid-for copy (offset 92) are set together, as a writer
// would. file is the new file, synced later by its commit.
bool StampChangeCounter(AtomicFile& file) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  uint32_t counter = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() ^
                                           (static_cast<uint64_t>(getpid()) << 20));
  if (counter == 0) counter = 1;
  const unsigned char bytes[4] = {static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
                                  static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
  return file.WriteAt(24, bytes, 4).ok() && file.WriteAt(92, bytes, 4).ok();
}

}  // namespace

Status BuildDefPropStoreFromSources(const std::vector<DefPropSource>& sources,
                                           const std::string& storePath) {
  std::vector<DefPropObject> objects;
  Status status = ParseDefPropSources(sources, &objects);
  if (!status.ok()) return status;
  if (storePath.empty()) return Status::InvalidInput("no store path");

  const std::filesystem::path target(storePath);
  const std::filesystem::path dir = target.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) return Status::Io(storePath + ": cannot create its directory: " + ec.message());
  if (std::filesystem::is_directory(target, ec)) return Status::InvalidInput(storePath + ": is a directory");

  AtomicFile file;
  Status s = file.Create(storePath, AtomicFileOptions{});
  if (!s.ok()) return Status::Io(storePath + ": cannot create a temporary file beside it: " + s.message());
  status = WriteFile(file.tempPath(), objects);
  if (status.ok() && !StampChangeCounter(file)) status = Status::Io(storePath + ": cannot finish the new store");
  if (!status.ok()) return status;  // the file's destructor removes the temporary file
  s = file.Commit();
  // Busy where a held store cannot be replaced (Windows), else I/O.
  if (!s.ok()) return s.Prefixed(storePath + ": cannot put the new store in place: ");
  return {};
}

Status BuildDefPropStore(const std::vector<std::string>& sourcePaths, const std::string& storePath) {
  std::vector<DefPropSource> sources;
  Status status = defprop::ReadSources(sourcePaths, &sources);
  if (!status.ok()) return status;
  return BuildDefPropStoreFromSources(sources, storePath);
}

Status BuildDefPropStoreFromText(const std::string& text, const std::string& storePath) {
  return BuildDefPropStoreFromSources({{"<text>", text}}, storePath);
}

}  // namespace hostsdk
