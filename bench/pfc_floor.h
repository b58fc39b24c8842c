// Floors for PFCUpdate written straight on SQLite and udunits2, with no host
// layer for the store or the units: for the component that the stream names
// they open the object "<COMPONENT> - Default" by name, walk its parents,
// read each property that the hook reads with inheritance (the nearest
// object's value), and convert each into its slot's units with udunits2 as
// the host's units service converts (blank units as they stand, identical
// offered units as they stand, the others through the host's reduced unit
// database, udunits2's full one for a text that it lacks; rounded as the
// service rounds). They make the hook's changes to the stream with the least
// work (least_work_floors.h, texts read in place), and the benchmark checks
// that they leave the hook's stream byte for byte.
//
//   NaiveFloor: what a straightforward host does on each call: opens the
//     store file read-only, prepares, steps, finalises and closes, and for
//     every conversion parses both units texts and makes a converter.
//   WarmFloor: an open connection with prepared statements, one read
//     transaction per call, and converters cached by units pair.
//
// Both share the process's udunits2 systems, each loaded at its first use
// (as any host would load it once). Neither is thread-safe.
#pragma once

#include <sqlite3.h>
#include <udunits2.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "host/dllist.h"
#include "host/report_core.h"

namespace tolvik_bench {

class NaiveFloor {
 public:
  explicit NaiveFloor(std::string storePath) : storePath_(std::move(storePath)) {}
  int Run(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets, const char* slotName,
          CGReportCore* reportCore);

 private:
  std::string storePath_;
};

class WarmFloor {
 public:
  WarmFloor();
  ~WarmFloor();
  WarmFloor(const WarmFloor&) = delete;
  WarmFloor& operator=(const WarmFloor&) = delete;

  bool Open(const std::string& storePath);
  int Run(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets, const char* slotName,
          CGReportCore* reportCore);

  // A conversion of the cache: none (the pair does not convert), the
  // identity, or a converter with its offset term.
  struct Conversion {
    bool converts = false;
    cv_converter* converter = nullptr;  // null with converts: the identity
    double offset = 0;
  };

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* byName_ = nullptr;
  sqlite3_stmt* parent_ = nullptr;
  sqlite3_stmt* slot_ = nullptr;
  std::unordered_map<std::string, Conversion> conversions_;  // by "from\0to", trimmed
};

}  // namespace tolvik_bench
