// Opening a default property store read-only and checking that it is one.
// Used by the object store's connection cache and by the store lister.
#pragma once

#include <sqlite3.h>

#include <string>

namespace hostsdk::defprop {

// Opens path read-only (never creating it, never taking a write lock) and
// checks the store's identity, layout version and integrity. Returns the
// connection, owned by the caller (sqlite3_close_v2), or null: a missing,
// unreadable, foreign or corrupt file, or a directory.
sqlite3* OpenStoreReadOnly(const std::string& path);

// A text column of the current row as a string ("" for NULL).
std::string ColumnText(sqlite3_stmt* stmt, int column);

}  // namespace hostsdk::defprop
