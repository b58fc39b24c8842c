#include "units_service.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "control/thread_exit.h"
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

// A converted value rounded to 12 significant digits: far beyond the accuracy
// of any property figure, and clear of the few-ulp noise that factors and
// offsets leave in binary, so that 25 C reads 77 F and 3.987 g/cm3 reads
// 3987 kg/m3, not 76.99999999999994 F and 3986.9999999999995 kg/m3.
// Magnitudes outside 1e-11 to 1e12, whose scaling power of ten would not be
// exact in a double, are left as converted.
double RoundConverted(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  // Zero, subnormals, infinities and NaN are left alone, and so is all that
  // lies outside 1e-11 to 1e12 (binary exponents -37 to 39).
  if (binaryExponent < -37 || binaryExponent > 39) return value;
  // floor(log10(|value|)): 78913 / 2^18 is log10(2) a little low, so the
  // estimate is right or one too low for these exponents; one comparison
  // corrects it.
  int exponent = (binaryExponent * 78913) >> 18;
  const double magnitude = std::fabs(value);
  const int next = exponent + 1;
  if (magnitude >= (next >= 0 ? kPowersOfTen[next] : kNegativePowersOfTen[-next])) ++exponent;
  const int shift = kSignificantDigits - 1 - exponent;
  if (shift < 0 || shift > 22) return value;
  const double scale = kPowersOfTen[shift];
  // Below 2^52 adding and taking away 1.5 * 2^52 rounds to a whole number
  // (|value * scale| < 10^12 here), without a library call.
  constexpr double kRounder = 6755399441055744.0;
  const double scaled = value * scale;
  const double whole = scaled >= 0 ? (scaled + kRounder) - kRounder : -((-scaled + kRounder) - kRounder);
  return whole / scale;
}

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

bool UnitsService::LoadLocked() {
  if (!load_tried_) {
    load_tried_ = true;
    system_ = UnitSystem::Load(&load_reason_);
    loaded_.store(system_ != nullptr, std::memory_order_release);
  }
  return system_ != nullptr;
}

bool UnitsService::EnsureLoaded() {
  if (loaded_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(parse_mutex_);
  return LoadLocked();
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
  auto entry = std::make_unique<UnitConversion>();
  entry->key = key;
  if (LoadLocked()) {
    entry->converter = system_->MakeConverter(from, to, &entry->reason);
  } else {
    entry->reason = load_reason_;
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
  if (entry->converter == nullptr) {
    *reason = entry->reason;
    return false;
  }
  // Applying a converter only reads it, so threads share it without a lock.
  *converted = ApplyConverter(entry->converter, value);
  *converted = RoundConverted(*converted);
  return true;
}

}  // namespace hostsdk
