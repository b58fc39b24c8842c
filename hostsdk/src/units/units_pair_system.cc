// The unit system of a build without udunits2 (Windows): the pairs of the
// table that the udunits2 build generated (units_pairs.h). Texts of the table
// convert exactly as udunits2 converts them; every other text is not known
// to this build.
#include <algorithm>

#include "units_pairs.h"
#include "units_system.h"

namespace hostsdk {
namespace {

// The index of text in the table's sorted texts, or -1.
long IndexOf(std::string_view text) {
  const char* const* begin = units_pairs::kTexts;
  const char* const* end = begin + units_pairs::kTextCount;
  const char* const* found = std::lower_bound(
      begin, end, text, [](const char* entry, std::string_view key) { return key.compare(entry) > 0; });
  return found != end && text == *found ? static_cast<long>(found - begin) : -1;
}

std::string NotKnownReason(std::string_view text) {
  const std::string shown = text.size() > 80 ? std::string(text.substr(0, 80)) + "..." : std::string(text);
  return "units \"" + shown + "\" not known to this build";
}

class PairTableSystem final : public UnitSystem {
 public:
  Outcome MakeConverter(std::string_view from, std::string_view to, UnitConverter** converter,
                        std::string* reason) const override {
    *converter = nullptr;
    const long fromIndex = IndexOf(from);
    if (fromIndex < 0) {
      *reason = NotKnownReason(from);
      return Outcome::kUnknown;
    }
    const long toIndex = IndexOf(to);
    if (toIndex < 0) {
      *reason = NotKnownReason(to);
      return Outcome::kUnknown;
    }
    const units_pairs::Pair* begin = units_pairs::kPairs;
    const units_pairs::Pair* end = begin + units_pairs::kPairCount;
    const units_pairs::Pair key{static_cast<unsigned>(fromIndex), static_cast<unsigned>(toIndex), 0, 0};
    const units_pairs::Pair* found =
        std::lower_bound(begin, end, key, [](const units_pairs::Pair& a, const units_pairs::Pair& b) {
          return a.from != b.from ? a.from < b.from : a.to < b.to;
        });
    if (found == end || found->from != key.from || found->to != key.to) {
      *reason = CannotConvertReason(from, to);
      return Outcome::kIncompatible;
    }
    *converter = new UnitConverter{found->scale, found->offset};
    return Outcome::kConverter;
  }
};

}  // namespace

std::unique_ptr<UnitSystem> UnitSystem::Load(const char* path, std::string* reason) {
  if (path != nullptr) {
    *reason = "this build reads no unit database file";
    return nullptr;
  }
  return std::make_unique<PairTableSystem>();
}

}  // namespace hostsdk
