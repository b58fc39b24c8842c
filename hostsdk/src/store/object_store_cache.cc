#include "object_store_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "control/thread_exit.h"
#include "file_identity.h"
#include "hostsdk/defprop.h"
#include "hostsdk/defprop_schema.h"
#include "object_store_open.h"

namespace hostsdk::defprop {

namespace {

constexpr size_t kMaxConnections = 4;      // per thread
constexpr size_t kMaxCachedObjects = 4096;  // per connection, then cleared

// How far a file's mtime may trail the moment of the write that set it: the
// kernel stamps with a clock that lags by up to a tick (10 ms at HZ=100), and
// a file system may cut the stamp to whole seconds (FAT to two), which shows
// as zero nanoseconds in both stamps. The cached connection keeps the old
// file open, so its identity (file_identity.h) cannot be reused by a
// replacement meanwhile.
constexpr int64_t kFineStampSlackNs = 50'000'000;
constexpr int64_t kCoarseStampSlackNs = 3'000'000'000;
constexpr int64_t kSecondNs = 1'000'000'000;

// True when a write made after `verifiedNs` could leave the file's identity
// as it is: its mtime is so close to (or after) the moment the connection
// last confirmed its data that a later write might carry the same stamp.
bool Racy(const FileId& id, int64_t verifiedNs) {
  const bool coarse = id.modifiedNs % kSecondNs == 0 && id.changedNs % kSecondNs == 0;
  return id.modifiedNs + (coarse ? kCoarseStampSlackNs : kFineStampSlackNs) >= verifiedNs;
}

class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK && stmt_;
  }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement on scope exit, so that no read stays open.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~ResetOnExit() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

// One open read-only connection and what was resolved through it.
class Connection {
 public:
  Connection(std::string path, const FileId& id) : path_(std::move(path)), fileId_(id) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Open() {
    db_.db = OpenStoreReadOnly(path_);
    sqlite3* db = db_.db;
    return db && begin_.Prepare(db, "BEGIN") && commit_.Prepare(db, "COMMIT") &&
           rollback_.Prepare(db, "ROLLBACK") && dataVersion_.Prepare(db, "PRAGMA data_version") &&
           byName_.Prepare(db, kSelectObjectByName) && parent_.Prepare(db, kSelectParent) &&
           slots_.Prepare(db, kSelectSlots);
  }

  // Where an open file cannot be replaced (file_identity.h), closes the file
  // after each load, so that no reader stands in the way of a build for
  // longer than a load; what was resolved stays, and the next read that
  // needs SQLite opens the file again.
  void Rest() {
    if (kOpenFilesCanBeReplaced || db_.db == nullptr) return;
    for (Statement* statement : {&begin_, &commit_, &rollback_, &dataVersion_, &byName_, &parent_, &slots_})
      statement->Finalize();
    sqlite3_close_v2(db_.db);
    db_.db = nullptr;
    // A new connection's data_version says nothing of the old one's.
    dataVersion_value_ = -1;
  }

  const std::string& path() const { return path_; }
  const FileId& fileId() const { return fileId_; }

  // The object as resolved before, when the file's identity alone proves
  // that the store has not changed since: no SQLite call, no file lock.
  // False when the object must be read (not cached, or the file was written
  // too recently for its stamps to show a further write).
  bool ReadCached(const std::string& name, std::shared_ptr<const ResolvedObject>* object) const {
    if (Racy(fileId_, verifiedAt_)) return false;
    auto hit = objects_.find(name);
    if (hit == objects_.end()) return false;
    *object = hit->second;
    return true;
  }

  // Resolves name into *object (null: no such object) inside one read
  // transaction, which also notices a change that another connection
  // committed in place. False on any SQLite error; the connection is then
  // unusable.
  bool Read(const std::string& name, std::shared_ptr<const ResolvedObject>* object) {
    const int64_t started = FileClockNowNs();  // before the read lock, so no later write predates it
    if (db_.db == nullptr && !Open()) return false;  // closed by Rest
    SetQuerySteps(kObjectReadSteps);
    if (!Step(begin_.get(), SQLITE_DONE)) return false;
    bool ok = ReadInTransaction(name, object);
    if (ok && Step(commit_.get(), SQLITE_DONE)) {
      verifiedAt_ = started;
      return true;
    }
    Step(rollback_.get(), SQLITE_DONE);
    return false;
  }

 private:
  static bool Step(sqlite3_stmt* stmt, int expected) {
    ResetOnExit reset(stmt);
    return sqlite3_step(stmt) == expected;
  }

  bool ReadInTransaction(const std::string& name, std::shared_ptr<const ResolvedObject>* object) {
    {
      sqlite3_stmt* stmt = dataVersion_.get();
      ResetOnExit reset(stmt);
      if (sqlite3_step(stmt) != SQLITE_ROW) return false;
      sqlite3_int64 version = sqlite3_column_int64(stmt, 0);
      if (version != dataVersion_value_) objects_.clear();  // another connection committed
      dataVersion_value_ = version;
    }
    auto hit = objects_.find(name);
    if (hit != objects_.end()) {
      *object = hit->second;
      return true;
    }
    std::shared_ptr<const ResolvedObject> loaded;
    if (!Load(name, &loaded)) return false;
    if (objects_.size() >= kMaxCachedObjects) objects_.clear();
    objects_.emplace(name, loaded);
    *object = std::move(loaded);
    return true;
  }

  bool Load(const std::string& name, std::shared_ptr<const ResolvedObject>* object) {
    sqlite3_int64 id = 0;
    bool hasParent = false;
    sqlite3_int64 parent = 0;
    {
      sqlite3_stmt* stmt = byName_.get();
      ResetOnExit reset(stmt);
      if (sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC) != SQLITE_OK) {
        return false;
      }
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) {
        object->reset();
        return true;
      }
      if (rc != SQLITE_ROW) return false;
      id = sqlite3_column_int64(stmt, 0);
      hasParent = sqlite3_column_type(stmt, 1) != SQLITE_NULL;
      parent = sqlite3_column_int64(stmt, 1);
    }

    // The chain, nearest first, cut at kMaxDepth objects, at a missing parent
    // or where it would come back to an object already in it.
    std::vector<sqlite3_int64> chain{id};
    while (hasParent && chain.size() < static_cast<size_t>(kMaxDepth) &&
           std::find(chain.begin(), chain.end(), parent) == chain.end()) {
      sqlite3_stmt* stmt = parent_.get();
      ResetOnExit reset(stmt);
      if (sqlite3_bind_int64(stmt, 1, parent) != SQLITE_OK) return false;
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return false;
      chain.push_back(parent);
      hasParent = sqlite3_column_type(stmt, 0) != SQLITE_NULL;
      parent = sqlite3_column_int64(stmt, 0);
    }

    auto resolved = std::make_shared<ResolvedObject>();
    std::set<std::string> seen;
    for (size_t i = 0; i < chain.size(); ++i) {
      sqlite3_stmt* stmt = slots_.get();
      ResetOnExit reset(stmt);
      if (sqlite3_bind_int64(stmt, 1, chain[i]) != SQLITE_OK) return false;
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string slot = ColumnText(stmt, 0);
        if (seen.insert(slot).second) {
          resolved->slots.push_back({std::move(slot), ColumnText(stmt, 1), static_cast<int>(i + 1)});
        }
      }
      if (rc != SQLITE_DONE) return false;
    }
    std::sort(resolved->slots.begin(), resolved->slots.end(),
              [](const ResolvedObject::Slot& a, const ResolvedObject::Slot& b) { return a.name < b.name; });
    *object = std::move(resolved);
    return true;
  }

  std::string path_;
  FileId fileId_;
  // Declared before the statements so that it is closed after them.
  struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
  } db_;
  Statement begin_, commit_, rollback_, dataVersion_, byName_, parent_, slots_;
  sqlite3_int64 dataVersion_value_ = -1;
  int64_t verifiedAt_ = 0;  // when the last read transaction began
  std::unordered_map<std::string, std::shared_ptr<const ResolvedObject>> objects_;
};

// The calling thread's connections, most recently used first
// (control/thread_exit.h).
using Connections = std::vector<std::unique_ptr<Connection>>;
Connections& ThreadConnections() { return ThreadOwned<Connections>(); }

void Drop(const std::string& path) {
  std::erase_if(ThreadConnections(), [&](const std::unique_ptr<Connection>& c) { return c->path() == path; });
}

}  // namespace

const ResolvedObject::Slot* ResolvedObject::Find(std::string_view name) const {
  auto it = std::lower_bound(slots.begin(), slots.end(), name,
                             [](const Slot& slot, std::string_view key) { return slot.name < key; });
  return it != slots.end() && it->name == name ? &*it : nullptr;
}

// LoadObject, saying why there is no object: no file, or one that cannot be
// read as a store (the default), or no object of that name.
static std::shared_ptr<const ResolvedObject> LoadObjectOf(const std::string& path, const std::string& name,
                                                          StoreLookup* why) {
  Connections& connections = ThreadConnections();
  FileId now;
  if (!IdentifyFile(path, &now)) {
    Drop(path);
    *why = StoreLookup::kNoStore;
    return nullptr;
  }
  auto cached = std::find_if(connections.begin(), connections.end(),
                             [&](const std::unique_ptr<Connection>& c) { return c->path() == path; });
  if (cached != connections.end()) {
    if ((*cached)->fileId() == now) {
      std::rotate(connections.begin(), cached, cached + 1);
      Connection& connection = *connections.front();
      std::shared_ptr<const ResolvedObject> object;
      if (connection.ReadCached(name, &object) || connection.Read(name, &object)) {
        connection.Rest();
        if (!object) *why = StoreLookup::kNoObject;
        return object;
      }
    }
    Drop(path);  // changed under it, or failing: read the file afresh
  }

  // Identity taken before opening: should the file be replaced in between,
  // the next load sees a mismatch and reopens, never the reverse.
  auto connection = std::make_unique<Connection>(path, now);
  std::shared_ptr<const ResolvedObject> object;
  if (!connection->Open() || !connection->Read(name, &object)) return nullptr;
  connection->Rest();
  if (connections.size() >= kMaxConnections) connections.pop_back();
  connections.insert(connections.begin(), std::move(connection));
  if (!object) *why = StoreLookup::kNoObject;
  return object;
}

std::shared_ptr<const ResolvedObject> LoadObject(const std::string& path, const std::string& name,
                                                 StoreLookup* lookup) {
  StoreLookup found = StoreLookup::kNotAStore;
  std::shared_ptr<const ResolvedObject> object = LoadObjectOf(path, name, &found);
  if (lookup) *lookup = object ? StoreLookup::kFound : found;
  return object;
}

void DropCachedConnections() { ThreadConnections().clear(); }

}  // namespace hostsdk::defprop

namespace hostsdk {

void DropStoreConnections() { defprop::DropCachedConnections(); }

}  // namespace hostsdk
