// The process-wide units service behind units_open/units_adjust/units_close:
// the unit system, loaded once and kept for the process's lifetime, and the
// converters made from it, cached per (from, to) pair of texts.
//
// Thread-safe. Loading, parsing and converter creation run under one mutex
// (udunits2's parser is not reentrant); each thread keeps its own map of
// pairs it has seen in front of the shared cache, so a warm conversion takes
// no lock. Cached entries are never freed while the process runs, which keeps
// the thread-local pointers valid.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "units_system.h"

namespace hostsdk {

// A cached answer for one (from, to) pair: a converter, or the reason why
// there is none.
struct UnitConversion {
  cv_converter* converter = nullptr;
  std::string reason;
};

class UnitsService {
 public:
  static UnitsService& Instance();

  // Loads the unit system on first use; true when it is available.
  bool EnsureLoaded();

  // Converts value from `from` into `to` into *converted (NaN on failure).
  // Returns true when converted; otherwise *reason says why. Blank `from`
  // passes the value through.
  bool Convert(const char* from, const char* to, double value, double* converted, std::string* reason);

  // Pairs past this many are converted without being cached, so that a
  // stream of distinct texts cannot grow the caches without bound.
  static constexpr size_t kMaxCachedPairs = 4096;

 private:
  UnitsService() = default;
  // The shared entry for the pair, created when missing and there is room;
  // null when the cache is full and the pair is not in it.
  const UnitConversion* Shared(const std::string& key, std::string_view from, std::string_view to);
  // Converts without caching, for pairs past the cache's capacity.
  bool ConvertUncached(std::string_view from, std::string_view to, double value, double* converted,
                       std::string* reason);
  bool LoadLocked();

  std::mutex mutex_;  // guards everything below and every udunits2 call but cv_convert_double
  std::atomic<bool> loaded_{false};
  bool load_tried_ = false;
  std::string load_reason_;
  std::unique_ptr<UnitSystem> system_;
  std::unordered_map<std::string, std::unique_ptr<UnitConversion>> cache_;
};

}  // namespace hostsdk
