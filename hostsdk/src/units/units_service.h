// The process-wide units service behind units_open/units_adjust/units_close:
// the unit system, loaded once and kept for the process's lifetime, and the
// converters made from it, cached per (from, to) pair of texts.
//
// Thread-safe. udunits2's parser is not reentrant, so loading, parsing and
// converter creation run one at a time under the parse lock. The shared cache
// of converters has a lock of its own, taken for reading by a thread's first
// conversion of a pair and for writing only to add an entry that is already
// made, so that a pair cached by any thread converts without waiting for a
// parse in progress. Each thread also keeps its own map of the pairs it has
// seen in front of the shared cache, so a warm conversion takes no lock at
// all. Cached entries are never freed while the process runs, which keeps
// the thread-local pointers valid; the cache is bounded in entries and in
// bytes, and pairs past either bound are converted without being cached.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "units_system.h"

namespace hostsdk {

// A cached answer for one (from, to) pair: a converter, or the reason why
// there is none. Owns its converter.
struct UnitConversion {
  UnitConversion() = default;
  UnitConversion(const UnitConversion&) = delete;
  UnitConversion& operator=(const UnitConversion&) = delete;
  ~UnitConversion() { FreeConverter(converter); }

  std::string key;  // "from\0to", as the caches look it up
  UnitConverter* converter = nullptr;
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

  // A units text longer than this many bytes, or with parentheses nested
  // deeper than this, is not converted and not parsed (real ones are a few
  // dozen bytes deep at most two): udunits2's parse time grows with the
  // square of the nesting.
  static constexpr size_t kMaxTextBytes = 1024;
  static constexpr int kMaxNesting = 32;

  // Bounds of the shared cache: entries, and bytes of keys, reasons and
  // converters with the cache's own bookkeeping (kEntryOverheadBytes each).
  static constexpr size_t kMaxCachedPairs = 4096;
  static constexpr size_t kMaxCachedBytes = size_t{4} << 20;
  static constexpr size_t kEntryOverheadBytes = 192;

  // The bytes that the shared cache holds now, as counted against its bound.
  size_t CachedBytes() const;
  size_t CachedPairs() const;

 private:
  UnitsService() = default;
  const UnitConversion* Find(std::string_view key) const;
  // Makes the entry for the pair; the parse lock is held.
  std::unique_ptr<UnitConversion> MakeLocked(std::string_view key, std::string_view from, std::string_view to);
  // Adds a made entry to the shared cache and returns it; when the cache has
  // no room, returns null and leaves *entry with the caller.
  const UnitConversion* Add(std::unique_ptr<UnitConversion>* entry);
  bool LoadLocked();

  std::mutex parse_mutex_;  // guards the unit system and every call of it but ApplyConverter
  std::atomic<bool> loaded_{false};
  bool load_tried_ = false;
  std::string load_reason_;
  std::unique_ptr<UnitSystem> system_;

  mutable std::shared_mutex cache_mutex_;  // guards cache_ and cached_bytes_
  std::unordered_map<std::string_view, std::unique_ptr<UnitConversion>> cache_;  // keys view the entries' keys
  size_t cached_bytes_ = 0;
};

}  // namespace hostsdk
