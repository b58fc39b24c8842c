#include "object_store_cache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "hostsdk/defprop.h"
#include "hostsdk/defprop_schema.h"
#include "object_store_open.h"

namespace hostsdk::defprop {

namespace {

constexpr size_t kMaxConnections = 4;      // per thread
constexpr size_t kMaxCachedObjects = 4096;  // per connection, then cleared

// What identifies the file at a path for the cache: a rename, a rewrite or a
// replacement changes at least one of these. The cached connection keeps the
// old file open, so its inode cannot be reused by a replacement meanwhile.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// How far a file's mtime may trail the moment of the write that set it: the
// kernel stamps with a clock that lags by up to a tick (10 ms at HZ=100), and
// a file system may cut the stamp to whole seconds (FAT to two), which shows
// as zero nanoseconds in both stamps.
constexpr long long kFineStampSlackNs = 50'000'000;
constexpr long long kCoarseStampSlackNs = 3'000'000'000;

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// True when a write made after `verified` could leave the file's identity as
// it is: its mtime is so close to (or after) the moment the connection last
// confirmed its data that a later write might carry the same stamp.
bool Racy(const FileId& id, const timespec& verified) {
  const long long slack = id.mtime.tv_nsec == 0 && id.ctime.tv_nsec == 0 ? kCoarseStampSlackNs : kFineStampSlackNs;
  return Nanoseconds(id.mtime) + slack >= Nanoseconds(verified);
}

bool StatPath(const std::string& path, FileId* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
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
    const timespec started = Now();  // before the read lock, so no later write predates it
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
  timespec verifiedAt_{};  // when the last read transaction began
  std::unordered_map<std::string, std::shared_ptr<const ResolvedObject>> objects_;
};

// The calling thread's connections, most recently used first.
thread_local std::vector<std::unique_ptr<Connection>> tConnections;

void Drop(const std::string& path) {
  std::erase_if(tConnections, [&](const std::unique_ptr<Connection>& c) { return c->path() == path; });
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
  FileId now;
  if (!StatPath(path, &now)) {
    Drop(path);
    *why = StoreLookup::kNoStore;
    return nullptr;
  }
  auto cached = std::find_if(tConnections.begin(), tConnections.end(),
                             [&](const std::unique_ptr<Connection>& c) { return c->path() == path; });
  if (cached != tConnections.end()) {
    if ((*cached)->fileId() == now) {
      std::rotate(tConnections.begin(), cached, cached + 1);
      Connection& connection = *tConnections.front();
      std::shared_ptr<const ResolvedObject> object;
      if (connection.ReadCached(name, &object) || connection.Read(name, &object)) {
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
  if (tConnections.size() >= kMaxConnections) tConnections.pop_back();
  tConnections.insert(tConnections.begin(), std::move(connection));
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

void DropCachedConnections() { tConnections.clear(); }

}  // namespace hostsdk::defprop

namespace hostsdk {

void DropStoreConnections() { defprop::DropCachedConnections(); }

}  // namespace hostsdk
