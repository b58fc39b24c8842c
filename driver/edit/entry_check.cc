#include "edit/entry_check.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/compiler_util.h"
#include "host/units.h"
#include "host/zev_slot.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {
namespace {

using hostsdk::Dimension;
using hostsdk::QuoteText;

// The value-text blanks (hostsdk/value_text.h), and with the line feed, the
// blanks around a units text as the units service reads it.
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kUnitsBlanks = " \t\r\n\v\f";
// What follows a number and begins with one of these is more of a number
// ("1 500", "1 - 2"), not its units.
constexpr std::string_view kNumberStart = "0123456789+-.,";
// A number with units after it is looked for only in the first this many
// bytes: no number that a person types is longer.
constexpr size_t kMaxNumberBytes = 64;

std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsNumber(std::string_view text) {
  double unused = 0;
  return ReadNumber(text, unused);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Digits in groups of three after separator, the first group of one to
// three: "1,500,000" for ','.
bool Grouped(std::string_view text, char separator) {
  size_t at = text.find(separator);
  if (at == std::string_view::npos || at == 0 || at > 3 || !AllDigits(text.substr(0, at))) return false;
  while (at < text.size()) {
    if (text[at] != separator || !AllDigits(text.substr(at + 1, 3)) || text.size() < at + 4) return false;
    at += 4;
  }
  return true;
}

std::string Without(std::string_view text, char c) {
  std::string out;
  for (char t : text)
    if (t != c) out += t;
  return out;
}

// What a text with a comma would be, read as the person may have meant it:
// the comma separating thousands ("1,500" as 1500) and the comma as the
// decimal sign ("1,5" as 1.5, "1.500,5" as 1500.5). Only the readings that
// give a number, each once.
struct CommaReadings {
  std::optional<double> thousands;
  std::optional<double> decimal;
  bool any() const { return thousands || decimal; }
};

CommaReadings ReadComma(std::string_view text) {
  CommaReadings readings;
  if (text.find(',') == std::string_view::npos) return readings;
  const std::string_view sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(0, 1) : "";
  const std::string_view digits = text.substr(sign.size());
  double number = 0;

  const size_t wholeEnd = digits.find_first_of(".eE");
  const std::string_view whole = digits.substr(0, wholeEnd);
  const std::string_view rest = wholeEnd == std::string_view::npos ? "" : digits.substr(wholeEnd);
  if (Grouped(whole, ',') && rest.find(',') == std::string_view::npos &&
      ReadNumber(std::string(sign) + Without(whole, ',') + std::string(rest), number))
    readings.thousands = number;

  const size_t comma = digits.find(',');
  if (digits.find(',', comma + 1) == std::string_view::npos) {
    const std::string_view before = digits.substr(0, comma);
    const std::string_view after = digits.substr(comma + 1);
    const bool pointsGroup = before.find('.') == std::string_view::npos || Grouped(before, '.');
    if (pointsGroup && after.find('.') == std::string_view::npos &&
        ReadNumber(std::string(sign) + Without(before, '.') + "." + std::string(after), number) &&
        !(readings.thousands && *readings.thousands == number))
      readings.decimal = number;
  }
  return readings;
}

// How each refusal begins: 'slot "PRESSURE" holds a pressure: '.
std::string Holds(const std::string& slot, Dimension dimension) {
  return "slot " + QuoteText(slot) + " holds a " + std::string(hostsdk::UnitsOf(dimension).name) + ": ";
}

std::string Joined(const std::vector<std::string_view>& texts) {
  std::string out;
  for (std::string_view t : texts) out += (out.empty() ? "" : ", ") + std::string(t);
  return out;
}

Status CommaRefusal(const std::string& slot, Dimension dimension, std::string_view typed,
                    const CommaReadings& readings) {
  std::string message = Holds(slot, dimension) + QuoteText(typed) + " is not a number";
  if (readings.thousands && readings.decimal)
    message += ", and its comma reads two ways; write " + FormattedNumber(*readings.thousands) +
               " if it separates thousands, or " + FormattedNumber(*readings.decimal) + " if it is a decimal comma";
  else if (readings.decimal)
    message += " (the host reads a decimal point, not a comma); write " + FormattedNumber(*readings.decimal);
  else
    message += " (the host reads no thousands separators); write " + FormattedNumber(*readings.thousands);
  return Status::InvalidInput(message);
}

// The value part of a quantity slot's entry: empty, or a number.
Status CheckNumber(const std::string& slot, Dimension dimension, std::string_view value,
                   std::optional<MeantEntry>& meant) {
  const std::string_view typed = Trim(value);
  if (typed.empty() || IsNumber(typed)) return Status::Ok();

  // The longest number (or number with a comma) that the text begins with,
  // and what follows it.
  size_t n = 0;
  constexpr std::string_view kNumberCharacters = "0123456789+-.,eE";
  while (n < typed.size() && n <= kMaxNumberBytes && kNumberCharacters.find(typed[n]) != std::string_view::npos) ++n;
  if (n > kMaxNumberBytes) n = 0;
  while (n > 0 && !IsNumber(typed.substr(0, n)) && !ReadComma(typed.substr(0, n)).any()) --n;
  const std::string_view head = typed.substr(0, n);
  const std::string_view tail = Trim(typed.substr(n));
  const bool unitsAfter = !tail.empty() && kNumberStart.find(tail[0]) == std::string_view::npos;

  if (n > 0 && (tail.empty() || unitsAfter)) {
    if (IsNumber(head)) {
      meant = MeantEntry{std::string(head), std::string(tail)};
      return Status::InvalidInput(Holds(slot, dimension) + QuoteText(typed) +
                                  " has its units in the value; give the number and the units apart");
    }
    return CommaRefusal(slot, dimension, typed, ReadComma(head));
  }
  std::string message = Holds(slot, dimension) + QuoteText(typed) + " is not a number";
  if (typed.find(',') != std::string_view::npos) message += " (the host reads a decimal point, not a comma)";
  return Status::InvalidInput(message + "; write one such as 25, -4.5 or 1.5e3, or nothing to clear the value");
}

}  // namespace

bool ReadNumber(std::string_view text, double& number) {
  const CzevSlot slot(std::string(text).c_str());
  if (!slot.IsNumber()) return false;
  number = slot.Number();
  return true;
}

std::string FormattedNumber(double number) {
  char text[256];
  compiler_float_to_string(number, text);
  return text;
}

std::string_view TrimmedValue(std::string_view value) { return Trim(value); }
std::string_view TrimmedUnits(std::string_view units) { return Trim(units, kUnitsBlanks); }

Status CheckUnits(const std::string& slot, std::string_view units, Dimension dimension) {
  const std::string_view trimmed = Trim(units, kUnitsBlanks);
  const hostsdk::DimensionUnits& kind = hostsdk::UnitsOf(dimension);
  if (trimmed.empty()) {
    const std::vector<std::string_view> some(kind.offered.begin(),
                                             kind.offered.begin() + std::min<size_t>(3, kind.offered.size()));
    return Status::InvalidInput(Holds(slot, dimension) + "the units are blank; give units of " +
                                std::string(kind.name) + " such as " + Joined(some));
  }
  if (hostsdk::IsUnitsOf(trimmed, dimension)) return Status::Ok();

  // The units service's own reason: units it does not know, or units of
  // another kind that it cannot convert into this dimension's.
  const std::string text(trimmed);
  const std::string reference(kind.reference);
  const double one = 1.0;
  double converted = 0;
  char reason[128] = "";
  units_adjust(text.c_str(), reference.c_str(), &one, &converted, reason, "", "b");
  std::string message = Holds(slot, dimension) + QuoteText(units) + " are not units of " + std::string(kind.name);
  if (reason[0]) message += " (" + std::string(reason) + ")";
  return Status::InvalidInput(message + "; closest: " + Joined(hostsdk::ClosestUnits(trimmed, dimension)));
}

Status CheckEntry(const std::string& slot, const std::string& value, const std::optional<std::string>& units,
                  std::optional<MeantEntry>& meant) {
  meant.reset();
  const std::optional<Dimension> dimension = hostsdk::SlotDimension(slot);
  if (!dimension) return Status::Ok();  // a text slot takes any text

  // A whole value text brings its own units; otherwise units given replace
  // the slot's and units not given are kept, unchecked.
  std::string_view number = value;
  std::optional<std::string_view> given;
  if (units) given = *units;
  if (value.find('\n') != std::string::npos) {
    const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(value);
    number = parts.value;
    given = parts.units;
  }
  Status s = CheckNumber(slot, *dimension, number, meant);
  if (s.ok() && given) s = CheckUnits(slot, *given, *dimension);
  return s;
}

}  // namespace tolvik_host
