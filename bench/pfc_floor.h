// The floor for PFCUpdate's liquid case: the same store reads and unit
// conversions, written straight on SQLite and udunits2 with no host layer in
// between. For one component it opens the object by name, walks its parents,
// reads the ten slots of the liquid case (the two fractions and eight
// properties) with inheritance, nearest object first, and converts each
// property with units into the bench stream's units ("LIQUID MASS FLOW"
// twice: into its own slot and into "TOTAL MASS FLOW").
//
//   NaiveFloor: what a straightforward host does on each call: opens the
//     store file read-only, prepares, steps, finalises and closes, and parses
//     both units texts and makes a converter for every conversion.
//   WarmFloor: an open connection with prepared statements, one read
//     transaction per call, and converters cached by units pair.
//
// Both share one udunits2 system (loaded once per process, as any host
// would) with the process spellings that stock udunits2 lacks or reads
// otherwise ("C", "F", "psia", "psig", "cP", "dyn"). Neither is thread-safe.
#pragma once

#include <sqlite3.h>
#include <udunits2.h>

#include <string>
#include <unordered_map>

namespace tolvik_bench {

// What one floor call produced: the sum of the converted values (so that no
// work can be optimised away) and how many conversions succeeded.
struct FloorResult {
  double sum = 0;
  int converted = 0;
  int read = 0;  // slots found, of the ten
};

// The process's udunits2 system for the floors; null when it cannot load.
ut_system* FloorUnitSystem();

bool NaiveFloor(const std::string& storePath, const std::string& objectName, FloorResult* result);

class WarmFloor {
 public:
  WarmFloor() = default;
  ~WarmFloor();
  WarmFloor(const WarmFloor&) = delete;
  WarmFloor& operator=(const WarmFloor&) = delete;

  bool Open(const std::string& storePath);
  bool Run(const std::string& objectName, FloorResult* result);

 private:
  cv_converter* Converter(const char* from, const char* to);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* byName_ = nullptr;
  sqlite3_stmt* parent_ = nullptr;
  sqlite3_stmt* slot_ = nullptr;
  std::string key_;     // reused lookup key
  std::string units_;   // reused units text
  std::unordered_map<std::string, cv_converter*> converters_;  // null: pair not convertible
};

}  // namespace tolvik_bench
