// Opening a default property store read-only and checking that it is one.
// Used by the object store's connection cache and by the store lister.
//
// A store is only ever read: its connections go through a file layer that
// opens the store file itself read-only and refuses every other file (a
// journal, a write-ahead log, its shared-memory index, a temporary file), so
// a read can neither create nor change nor write-lock any file. A store in
// write-ahead-log mode, which cannot be read without such files, is thereby
// not valid. Every statement on such a connection runs within a budget of
// virtual machine steps, so that no store, however crafted, makes a read
// endless; the budget is per thread, as connections are.
#pragma once

#include <sqlite3.h>

#include <string>

namespace hostsdk::defprop {

// Steps that one read of an object may take: a thousand times what an object
// of a hundred slots with a chain of 32 parents needs.
constexpr long long kObjectReadSteps = 20'000'000;

// Opens path read-only and checks the store's identity (application id,
// layout version, the exact schema that the builder writes) and that the
// file holds exactly the pages that its header counts. Returns the
// connection, owned by the caller (sqlite3_close_v2), or null: a missing,
// unreadable, foreign, truncated or resized file, a store in write-ahead-log
// mode, or a directory. Damage in the pages that a later read touches is
// found by SQLite's own page checks when it reads them.
sqlite3* OpenStoreReadOnly(const std::string& path);

// Gives the calling thread's store statements `steps` virtual machine steps
// from now on; past them a statement fails with SQLITE_INTERRUPT.
void SetQuerySteps(long long steps);

// The single integer that sql gives, or fallback on any error.
long long QueryInt(sqlite3* db, const char* sql, long long fallback);

// A text column of the current row as a string ("" for NULL).
std::string ColumnText(sqlite3_stmt* stmt, int column);

}  // namespace hostsdk::defprop
