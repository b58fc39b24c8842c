// Per-thread cache of read-only connections to default property stores.
//
// Each thread keeps a few open connections, keyed by store path, with their
// prepared statements and the objects already resolved through them. Every
// load first stats the path: its identity (device, inode, size, mtime, ctime
// to the nanosecond) must be the one seen when the connection was opened,
// otherwise the connection is dropped and the store is read afresh. While
// the identity holds, an object already resolved is answered from memory
// with no SQLite call and no file lock, since any write to the file moves
// its mtime. Only while the file's mtime is too recent for that to be sure
// (within the time stamps' granularity of the last read) does a load also
// open a read transaction and check SQLite's data_version, which sees a
// change that another connection committed in place. No connection is
// shared between threads, none holds a lock between loads, and none is ever
// writable.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostsdk/call_record.h"

namespace hostsdk::defprop {

// An object's slots with inheritance applied: for each slot name, the value
// text of the nearest object in its chain that has it. Immutable once built,
// so it may be shared across threads.
struct ResolvedObject {
  struct Slot {
    std::string name;
    std::string value;
    int depth = 0;  // 1: the object's own; 2: its parent's; ...
  };
  std::vector<Slot> slots;  // sorted by name

  const Slot* Find(std::string_view name) const;
};

// The object called name of the store at path ('/' separated), as the file is
// now; null when the store cannot be read or has no such object. lookup (may
// be null) receives which it was.
std::shared_ptr<const ResolvedObject> LoadObject(const std::string& path, const std::string& name,
                                                 StoreLookup* lookup = nullptr);

// Closes the calling thread's cached connections, so that its next load
// opens the store as the first one in a process does (the first-call
// benchmark).
void DropCachedConnections();

}  // namespace hostsdk::defprop
