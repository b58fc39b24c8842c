#include "units_service.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "control/thread_exit.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/slot_kinds.h"
#include "units_identifiers.h"
#include "values/value_text.h"

namespace hostsdk {
namespace {

constexpr bool IsWhiteSpace(char c) {
  for (char blank : kWhiteSpace) {
    if (c == blank) return true;
  }
  return false;
}

// Null or white space only. Nearly every text begins with a letter, so the
// loop ends at the first byte.
bool IsBlank(const char* text) {
  if (text == nullptr) return true;
  for (; *text != '\0'; ++text) {
    if (!IsWhiteSpace(*text)) return false;
  }
  return true;
}

// The pairs this thread has seen, pointing into the shared cache, keyed by
// views of the entries' own keys. Keys are "from\0to": a units text holds no
// zero byte, so the key is unambiguous.
struct LocalCache {
  std::unordered_map<std::string_view, const UnitConversion*> entries;
  char key[2 * (UnitsService::kMaxTextBytes + 1)];  // reused for lookups, so a warm one allocates nothing
};

// The calling thread's cache. Its pointer is read on every conversion, so it
// is a plain pointer in the initial thread-local block (no lookup of the
// library's block, no initialisation guard); the cache is deleted at thread
// exit (control/thread_exit.h).
thread_local LocalCache* tLocal __attribute__((tls_model("initial-exec"))) = nullptr;

LocalCache& Local() {
  if (tLocal == nullptr) {
    tLocal = new LocalCache;
    DeleteAtThreadExit(tLocal, [](void* cache) { delete static_cast<LocalCache*>(cache); });
  }
  return *tLocal;
}

// Why text may not be parsed, or null when it may: nested too deeply.
const char* BeyondNesting(std::string_view text) {
  int depth = 0;
  for (char c : text) {
    if (c == '(' && ++depth > UnitsService::kMaxNesting) return "units text nested too deeply";
    if (c == ')') --depth;
  }
  return nullptr;
}

constexpr int kSignificantDigits = 12;
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^-k as the nearest doubles, for k from 0 to 12.
constexpr double kNegativePowersOfTen[] = {1e0,  1e-1, 1e-2, 1e-3,  1e-4,  1e-5, 1e-6,
                                           1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};

// A converted value rounded to 12 significant digits of the conversion's
// largest term: far beyond the accuracy of any property figure, and clear of
// the few-ulp noise that factors and offsets leave in binary, so that 25 C
// reads 77 F and 3.987 g/cm3 reads 3987 kg/m3, not 76.99999999999994 F and
// 3986.9999999999995 kg/m3. The digits count from the larger of the factor's
// term and the offset where the two take from each other, so that 32 F reads
// 0 C, not the 3.55e-14 that is left of 17.78 - 17.78; where they add up,
// from the result itself. Magnitudes outside 1e-11 to 1e12, whose scaling
// power of ten would not be exact in a double, are left as converted.
double RoundConverted(double value, double offset) {
  double magnitude = std::fabs(value);
  if (offset != 0.0) {
    const double term = value - offset;
    if ((term < 0.0) != (offset < 0.0)) magnitude = std::max(std::fabs(term), std::fabs(offset));
  }
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  // Zero, subnormals, infinities and NaN are left alone, and so is all that
  // lies outside 1e-11 to 1e12 (binary exponents -37 to 39).
  if (binaryExponent < -37 || binaryExponent > 39) return value;
  // floor(log10(magnitude)): 78913 / 2^18 is log10(2) a little low, so the
  // estimate is right or one too low for these exponents; one comparison
  // corrects it.
  int exponent = (binaryExponent * 78913) >> 18;
  const int next = exponent + 1;
  if (magnitude >= (next >= 0 ? kPowersOfTen[next] : kNegativePowersOfTen[-next])) ++exponent;
  const int shift = kSignificantDigits - 1 - exponent;
  if (shift < 0 || shift > 22) return value;
  const double scale = kPowersOfTen[shift];
  // Below 2^52 adding and taking away 1.5 * 2^52 rounds to a whole number
  // (|value * scale| < 10^12 here, |value| being at most the magnitude),
  // without a library call.
  constexpr double kRounder = 6755399441055744.0;
  const double scaled = value * scale;
  const double whole = scaled >= 0 ? (scaled + kRounder) - kRounder : -((-scaled + kRounder) - kRounder);
  if (whole == 0.0) return 0.0;  // never -0: noise below the digits kept is no sign
  return whole / scale;
}

// The converter's offset term when it is a factor and an offset (every
// conversion between the host's units), else 0: three points on one line.
double LinearOffset(const UnitConverter* converter) {
  const double atZero = ApplyConverter(converter, 0.0);
  const double atOne = ApplyConverter(converter, 1.0);
  const double atTwo = ApplyConverter(converter, 2.0);
  if (!std::isfinite(atZero) || !std::isfinite(atOne) || !std::isfinite(atTwo)) return 0.0;
  const double factor = atOne - atZero;
  if (std::fabs(atTwo - (atZero + 2 * factor)) > 1e-9 * (std::fabs(atZero) + std::fabs(factor))) return 0.0;
  return atZero;
}

// The identifiers that the reduced unit database reads as the full one does,
// sorted (generated by the build).
constexpr std::string_view kReducedIdentifiers[] = {
#include "reduced_units_identifiers.inc"
};

// The bytes an entry is counted at: its texts, and its converter with the
// cache's own bookkeeping at a fixed allowance.
size_t EntryBytes(const UnitConversion& entry) {
  return entry.key.capacity() + entry.reason.capacity() + UnitsService::kEntryOverheadBytes;
}

}  // namespace

UnitsService& UnitsService::Instance() {
  // Never destroyed: threads may still convert while the process exits.
  static UnitsService* service = new UnitsService;
  return *service;
}

const UnitSystem* UnitsService::ReducedLocked() {
  if (!reduced_tried_) {
    reduced_tried_ = true;
    // A database of the person's own choosing is the only one read.
    if (std::getenv("UDUNITS2_XML_PATH") == nullptr) {
      std::string reason;
      reduced_ = UnitSystem::Load(TOLVIK_REDUCED_UNITS_XML, &reason);
    }
    reduced_loaded_.store(reduced_ != nullptr, std::memory_order_release);
  }
  return reduced_.get();
}

const UnitSystem* UnitsService::FullLocked(std::string* reason) {
  if (!full_tried_) {
    full_tried_ = true;
    full_ = UnitSystem::Load(nullptr, &full_reason_);
    full_loaded_.store(full_ != nullptr, std::memory_order_release);
  }
  if (full_ == nullptr) *reason = full_reason_;
  return full_.get();
}

bool UnitsService::InReducedDatabase(std::string_view text) {
  return ForEachIdentifier(text, [](std::string_view identifier) {
    return std::binary_search(std::begin(kReducedIdentifiers), std::end(kReducedIdentifiers), identifier);
  });
}

size_t UnitsService::CachedBytes() const {
  std::shared_lock<std::shared_mutex> lock(cache_mutex_);
  return cached_bytes_;
}

size_t UnitsService::CachedPairs() const {
  std::shared_lock<std::shared_mutex> lock(cache_mutex_);
  return cache_.size();
}

const UnitConversion* UnitsService::Find(std::string_view key) const {
  std::shared_lock<std::shared_mutex> lock(cache_mutex_);
  auto found = cache_.find(key);
  return found != cache_.end() ? found->second.get() : nullptr;
}

std::unique_ptr<UnitConversion> UnitsService::MakeLocked(std::string_view key, std::string_view from,
                                                         std::string_view to) {
  WaitWhileUnitsParsesHeld();
  auto entry = std::make_unique<UnitConversion>();
  entry->key = key;
  from = Trim(from, kWhiteSpace);
  to = Trim(to, kWhiteSpace);
  if (to.empty()) {
    entry->reason = "no target units";
    return entry;
  }
  // Identical units that the host offers need no unit system at all.
  if (from == to && IsOfferedUnits(from)) {
    entry->identity = true;
    return entry;
  }
  UnitSystem::Outcome outcome = UnitSystem::Outcome::kUnknown;
  UnitConverter* converter = nullptr;
  if (InReducedDatabase(from) && InReducedDatabase(to)) {
    if (const UnitSystem* reduced = ReducedLocked()) {
      outcome = reduced->MakeConverter(from, to, &converter, &entry->reason);
    }
  }
  // Not tried there, or a text that the reduced database does not hold.
  if (outcome == UnitSystem::Outcome::kUnknown) {
    if (const UnitSystem* full = FullLocked(&entry->reason)) {
      outcome = full->MakeConverter(from, to, &converter, &entry->reason);
    }
  }
  if (converter != nullptr && from == to) {
    FreeConverter(converter);
    entry->identity = true;
  } else if (converter != nullptr) {
    entry->converter = converter;
    entry->offset = LinearOffset(converter);
  }
  return entry;
}

const UnitConversion* UnitsService::Add(std::unique_ptr<UnitConversion>* entry) {
  const size_t bytes = EntryBytes(**entry);
  std::unique_lock<std::shared_mutex> lock(cache_mutex_);
  if (cache_.size() >= kMaxCachedPairs || cached_bytes_ + bytes > kMaxCachedBytes) return nullptr;
  cached_bytes_ += bytes;
  const UnitConversion* added = entry->get();
  cache_.emplace(std::string_view(added->key), std::move(*entry));
  return added;
}

bool UnitsService::Convert(const char* from, const char* to, double value, double* converted,
                           std::string* reason) {
  *converted = std::numeric_limits<double>::quiet_NaN();
  if (IsBlank(from)) {
    *converted = value;
    return true;
  }
  if (IsBlank(to)) {
    *reason = "no target units";
    return false;
  }
  // Texts past the length limit are never cached, so they are refused
  // before a lookup; strnlen reads no further than the limit.
  const size_t fromBytes = strnlen(from, kMaxTextBytes + 1);
  const size_t toBytes = strnlen(to, kMaxTextBytes + 1);
  if (fromBytes > kMaxTextBytes || toBytes > kMaxTextBytes) {
    *reason = "units text too long";
    return false;
  }
  LocalCache& local = Local();
  std::memcpy(local.key, from, fromBytes);
  local.key[fromBytes] = '\0';
  std::memcpy(local.key + fromBytes + 1, to, toBytes);
  const std::string_view key(local.key, fromBytes + 1 + toBytes);
  const UnitConversion* entry = nullptr;
  std::unique_ptr<UnitConversion> uncached;  // a pair past the cache's bounds
  auto found = local.entries.find(key);
  if (found != local.entries.end()) {
    entry = found->second;
  } else {
    const std::string_view fromText(from, fromBytes), toText(to, toBytes);
    for (std::string_view text : {fromText, toText}) {
      if (const char* beyond = BeyondNesting(text)) {
        *reason = beyond;
        return false;
      }
    }
    entry = Find(key);
    if (entry == nullptr) {
      std::lock_guard<std::mutex> parse(parse_mutex_);
      entry = Find(key);  // made by another thread while this one waited
      if (entry == nullptr) {
        uncached = MakeLocked(key, fromText, toText);
        entry = Add(&uncached);
      }
    }
    if (entry != nullptr) {
      local.entries.emplace(std::string_view(entry->key), entry);
    } else {
      entry = uncached.get();
    }
  }
  if (entry->identity) {
    *converted = value;
    return true;
  }
  if (entry->converter == nullptr) {
    *reason = entry->reason;
    return false;
  }
  // Applying a converter only reads it, so threads share it without a lock.
  *converted = RoundConverted(ApplyConverter(entry->converter, value), entry->offset);
  return true;
}

}  // namespace hostsdk
