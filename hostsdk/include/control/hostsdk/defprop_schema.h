// Layout of the default property store: the SQLite schema that the builder
// writes and the object store reads, the file format that tools reading a
// store directly rely on (the benchmarks' floors do). Constants only.
#pragma once

namespace hostsdk::defprop {

// PRAGMA application_id of a default property store ("TDPS"); a file with
// another id is not a store, whatever tables it holds.
constexpr int kApplicationId = 0x54445053;
// PRAGMA user_version: the layout below.
constexpr int kSchemaVersion = 1;

// objects: one row per object; parent_id names the parent's row (NULL: none).
// slots: the object's own slot values as value texts.
constexpr const char* kCreateSchema =
    "CREATE TABLE objects("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL UNIQUE,"
    "  parent_id INTEGER REFERENCES objects(id));"
    "CREATE TABLE slots("
    "  object_id INTEGER NOT NULL REFERENCES objects(id),"
    "  name TEXT NOT NULL,"
    "  value TEXT NOT NULL,"
    "  PRIMARY KEY(object_id, name)) WITHOUT ROWID;";

constexpr const char* kSelectObjectByName = "SELECT id, parent_id FROM objects WHERE name = ?1";
constexpr const char* kSelectParent = "SELECT parent_id FROM objects WHERE id = ?1";
constexpr const char* kSelectSlots = "SELECT name, value FROM slots WHERE object_id = ?1";

// Deepest inheritance walked, the object itself counted as 1: a chain longer
// than this, or a cycle, yields no value beyond the point where it is cut.
constexpr int kMaxDepth = 32;

}  // namespace hostsdk::defprop
