/*
 * Reads and edits two small text formats by scanning views, copying only to decode percent escapes
 * or to build a result. ReadValue splits a value at its first line feed and tries the front part
 * as a number. ReadMarker and WriteMarker both go through FindLoc, which walks the
 * semicolon-separated name=value entries and reports offsets into the blob, so both agree on which
 * entry counts. Number decides for both readers what is numeric, but only the marker reader lets
 * infinities and NaN through.
 */
#include "text_formats.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tolvik_bench {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";  // a line feed is a separator, no blank
constexpr std::string_view kLoc = "Loc";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  if (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back()))) return text;
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// One complete decimal number in C-locale syntax ("+" and ".5" included, no
// hex), blanks around it ignored; infinities and NaN only when allowed.
bool Number(std::string_view text, bool allowNonFinite, double& number) {
  text = Trim(text);
  // Whole numbers of up to 15 digits, every marker among them, are exact.
  if (!text.empty() && text.size() <= 15) {
    double whole = 0;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole = whole * 10 + (text[i++] - '0');
    if (i == text.size()) {
      number = whole;
      return true;
    }
  }
  // std::from_chars takes a minus but no plus, so the plus is dropped here. A second sign is
  // refused first, or "+-5" would read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
  }
  if (text.empty()) return false;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so "12abc" leaves stop short of end,
  // and "1e999" reports a range error. number is left untouched on failure.
  if (stop != end || error != std::errc() || (!allowNonFinite && !std::isfinite(value))) return false;
  number = value;
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// raw with its %XX escapes (all valid) decoded.
std::string Unescaped(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      out += static_cast<char>(Hex(raw[i + 1]) * 16 + Hex(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

enum class Lookup { kMalformed, kAbsent, kFound };

// The first "Loc" entry of blob, [begin, end) with its raw value, checking the
// whole blob: a malformed entry anywhere makes it malformed.
Lookup FindLoc(std::string_view blob, size_t& begin, size_t& end, std::string_view& rawValue) {
  if (blob.empty()) return Lookup::kAbsent;
  bool found = false;
  for (size_t start = 0;;) {
    size_t stop = blob.find(';', start);
    if (stop == std::string_view::npos) stop = blob.size();
    const std::string_view raw = blob.substr(start, stop - start);
    const size_t equals = raw.find('=');
    // An empty entry has no '=', so a trailing ";" or a ";;" makes the blob malformed too.
    if (equals == 0 || equals == std::string_view::npos) return Lookup::kMalformed;
    // Stepping by 3 passes over the two digits just checked; the size test catches an escape cut
    // short by the entry's end, such as "%4".
    for (size_t i = raw.find('%'); i != std::string_view::npos; i = raw.find('%', i + 3)) {
      if (raw.size() - i < 3 || Hex(raw[i + 1]) < 0 || Hex(raw[i + 2]) < 0) return Lookup::kMalformed;
    }
    const std::string_view name = raw.substr(0, equals);
    // The name may itself be escaped: "%4Coc" decodes to "Loc", as 4 * 16 + 12 is 'L'. Later
    // duplicates are still checked for form but do not displace the first.
    if (!found && (name == kLoc || (name.find('%') != std::string_view::npos && Unescaped(name) == kLoc))) {
      found = true;
      begin = start;
      end = stop;
      rawValue = raw.substr(equals + 1);
    }
    if (stop == blob.size()) break;
    start = stop + 1;
  }
  return found ? Lookup::kFound : Lookup::kAbsent;
}

}  // namespace

ValueRead ReadValue(const char* text) {
  ValueRead read;
  if (text == nullptr || *text == '\0') return read;
  const std::string_view whole = text;
  const size_t feed = whole.find('\n');
  const std::string_view value = whole.substr(0, feed);
  if (feed != std::string_view::npos) {
    read.rawUnits = text + feed + 1;
    read.units = Trim(whole.substr(feed + 1));
  }
  if (Number(value, false, read.number)) {
    read.kind = ValueRead::Kind::kNumber;
  } else {
    read.number = 0;
    read.kind = feed == std::string_view::npos ? ValueRead::Kind::kText : ValueRead::Kind::kList;
  }
  return read;
}

MarkerRead ReadMarker(std::string_view blob) {
  MarkerRead read;
  size_t begin = 0;
  size_t end = 0;
  std::string_view raw;
  if (FindLoc(blob, begin, end, raw) != Lookup::kFound) return read;
  read.present = true;
  // The value as a C text carries it: up to a NUL that an escape may hold.
  std::string decoded;
  std::string_view value = raw;
  if (raw.find('%') != std::string_view::npos) {
    decoded = Unescaped(raw);
    decoded.resize(std::strlen(decoded.c_str()));
    value = decoded;
  }
  // Only the part before a line feed has to be numeric, so "2005\nmm" counts as the number 2005.
  read.isNumber = Number(value.substr(0, value.find('\n')), true, read.number);
  if (!read.isNumber) read.number = 0;
  // "inf" is a number but not valid, "abc" is valid as text, and an empty value is neither.
  read.valid = !value.empty() && (!read.isNumber || std::isfinite(read.number));
  return read;
}

// blob and entry must not view out's own storage, because out is overwritten before the rest of
// them is read.
bool WriteMarker(std::string_view blob, std::string_view entry, std::string& out) {
  size_t begin = 0;
  size_t end = 0;
  std::string_view raw;
  const Lookup lookup = FindLoc(blob, begin, end, raw);
  if (lookup == Lookup::kMalformed) return false;
  if (lookup == Lookup::kFound) {
    // The offsets leave out the separators: in "A=1;Loc=5;B=2" begin is 4 and end is 9, so both
    // semicolons survive the replacement.
    out.assign(blob.substr(0, begin)).append(entry).append(blob.substr(end));
  } else {
    out.assign(blob);
    if (!blob.empty()) out += ';';
    out.append(entry);
  }
  return true;
}

bool IsBlankText(const char* text) {
  for (; *text != '\0'; ++text) {
    // The cast matters because std::isspace is undefined for negative char values other than EOF.
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

}  // namespace tolvik_bench
