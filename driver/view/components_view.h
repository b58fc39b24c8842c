// components: the default property sets of a store with their phase case,
// state (temperature, pressure) and source, as a table or as JSON, and how
// many shared parents they inherit from. A listing of any size: each set is
// taken as the store is read (a table row's cells, or the JSON element's
// fields) and held back (in memory up to a bound, beyond it in a scratch
// file) until the whole store has been read, so that the table's columns are
// measured and the JSON's count of parents goes first, and so that a store
// that fails part way shows its error alone. The
// text is what the table and the JSON document of the whole listing would
// show, byte for byte. Used by one thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "edit/os_files.h"
#include "edit/status.h"
#include "hostsdk/defprop.h"

namespace tolvik_host {

class ComponentsListing {
 public:
  enum class Form { kTable, kJson };
  explicit ComponentsListing(Form form) : form_(form) {}

  // The next object in name order: a default property set (a component
  // named) or a shared parent. A failure to hold the row back ends the
  // listing.
  Status Add(const hostsdk::DefPropEntry& object);

  // The whole listing, once every object is in.
  Status Print(std::ostream& out, const std::string& store);

 private:
  // Records held back: in memory up to a bound, then in a scratch file; read
  // back in the order they came (a record holds no length of its own).
  class HeldRecords {
   public:
    Status Add(std::string_view record);
    template <class Visit>
    Status ForEach(Visit visit);

   private:
    std::string pending_;  // framed records not in the file yet
    os::ScratchFile file_;
    bool noFile_ = false;  // no scratch file could be made: all stay in memory
  };

  void PrintTableRow(std::ostream& out, std::string_view record) const;
  void PrintJsonElement(std::ostream& out, std::string_view record);

  Form form_;
  HeldRecords rows_;
  size_t sets_ = 0;
  size_t parents_ = 0;
  // The table's columns but the last (NAME, PHASE, TEMPERATURE, PRESSURE),
  // as wide as their titles at least.
  size_t widths_[4] = {4, 5, 11, 8};
  std::string row_;  // reused
};

}  // namespace tolvik_host
