// The physical-property library's component table: data/components.tsv,
// compiled in as kComponentsTable, each component's molecular weight computed
// from its formula with the standard atomic weights of
// data/atomic_weights.tsv, or for a mixture of fixed composition (air) from
// its parts' formulas and mole fractions.
#include "hostsdk/components.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "values/value_text.h"

namespace hostsdk {
extern const char kComponentsTable[];
extern const std::size_t kComponentsTableSize;
extern const char kAtomicWeightsTable[];
extern const std::size_t kAtomicWeightsTableSize;
}  // namespace hostsdk

namespace {

// The table's fields are trimmed of blanks, tabs and carriage returns.
std::string_view TrimField(std::string_view s) { return hostsdk::Trim(s, " \t\r"); }

// The data lines of a compiled-in tab-separated table: every line after the
// header line, less empty lines and comment lines (starting with '#').
std::vector<std::string_view> DataLines(const char* table, size_t size) {
  std::vector<std::string_view> lines;
  std::string_view text(table, size);
  bool header = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (!header) lines.push_back(line);
    header = false;
  }
  return lines;
}

// The standard atomic weights, data/atomic_weights.tsv compiled in as
// kAtomicWeightsTable (header line "symbol<TAB>weight", '#' comment lines),
// read once into a map by symbol. The data scripts read the same file, so
// that both compute a formula's weight from one table.
std::unordered_map<std::string, double> ReadAtomicWeights() {
  std::unordered_map<std::string, double> weights;
  for (std::string_view line : DataLines(hostsdk::kAtomicWeightsTable, hostsdk::kAtomicWeightsTableSize)) {
    size_t tab = line.find('\t');
    double weight = 0;
    if (tab == std::string_view::npos ||
        !hostsdk::ParseNumber(TrimField(line.substr(tab + 1)), weight, {.trimBlanks = false}) ||
        !(weight > 0)) {
      continue;
    }
    weights.emplace(std::string(TrimField(line.substr(0, tab))), weight);
  }
  return weights;
}

std::optional<double> ElementWeight(std::string_view symbol) {
  static const std::unordered_map<std::string, double> weights = ReadAtomicWeights();  // thread-safe
  auto it = weights.find(std::string(symbol));
  if (it == weights.end()) return std::nullopt;
  return it->second;
}

// Recursive-descent reader of formulas: a sequence of element symbols and
// parenthesised groups, each with an optional count ("Ca(OH)2").
class FormulaReader {
 public:
  explicit FormulaReader(std::string_view text) : text_(text) {}

  std::optional<double> Read() {
    std::optional<double> weight = Sequence(0);
    if (!weight || pos_ != text_.size() || *weight <= 0) return std::nullopt;
    return weight;
  }

 private:
  static constexpr int kMaxNesting = 16;

  std::optional<double> Sequence(int nesting) {
    double total = 0;
    while (pos_ < text_.size() && text_[pos_] != ')') {
      std::optional<double> part;
      char c = text_[pos_];
      if (c == '(') {
        if (nesting >= kMaxNesting) return std::nullopt;
        ++pos_;
        part = Sequence(nesting + 1);
        if (!part || pos_ >= text_.size() || text_[pos_] != ')') return std::nullopt;
        ++pos_;
      } else if (c >= 'A' && c <= 'Z') {
        size_t start = pos_++;
        while (pos_ < text_.size() && text_[pos_] >= 'a' && text_[pos_] <= 'z') ++pos_;
        part = ElementWeight(text_.substr(start, pos_ - start));
        if (!part) return std::nullopt;
      } else {
        return std::nullopt;
      }
      total += *part * Count();
    }
    return total;
  }

  // The count after an element or group, 1 when none is written.
  double Count() {
    if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return 1;
    double count = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && count < 1e6) {
      count = count * 10 + (text_[pos_++] - '0');
    }
    return count;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The compiled-in table (first line: header; columns: name, formula), in
// file order, and an index by name. A row whose formula cannot be read has a
// NaN weight.
struct Components {
  std::vector<hostsdk::ComponentEntry> entries;
  std::unordered_map<std::string, double> weights;
};

Components ReadTable() {
  Components components;
  for (std::string_view line : DataLines(hostsdk::kComponentsTable, hostsdk::kComponentsTableSize)) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view name = TrimField(line.substr(0, tab));
    std::string_view rest = line.substr(tab + 1);
    std::string_view formula = TrimField(rest.substr(0, rest.find('\t')));
    if (name.empty()) continue;
    double weight = hostsdk::FormulaWeight(std::string(formula).c_str());
    if (components.weights.emplace(std::string(name), weight).second) {
      components.entries.push_back({std::string(name), std::string(formula), weight});
    }
  }
  return components;
}

const Components& Table() {
  static const Components components = ReadTable();  // built once, thread-safe
  return components;
}

// A mixture of fixed composition such as dry air: "FRACTION FORMULA" parts
// joined by "+", mole fractions that sum to 1; its weight is the
// fraction-weighted mean of the parts' weights.
std::optional<double> CompositionWeight(std::string_view text) {
  constexpr double kFractionSumTolerance = 1e-6;
  double total = 0, fractions = 0;
  while (true) {
    size_t plus = text.find('+');
    std::string_view part = TrimField(text.substr(0, plus));
    size_t blank = part.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view fractionText = part.substr(0, blank);
    double fraction = 0;
    if (!hostsdk::ParseNumber(fractionText, fraction, {.trimBlanks = false}) || !(fraction > 0 && fraction <= 1))
      return std::nullopt;
    std::optional<double> weight = FormulaReader(TrimField(part.substr(blank + 1))).Read();
    if (!weight) return std::nullopt;
    total += fraction * *weight;
    fractions += fraction;
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  if (std::fabs(fractions - 1) > kFractionSumTolerance) return std::nullopt;
  return total;
}

}  // namespace

namespace hostsdk {

double FormulaWeight(const char* formula) {
  if (!formula) return std::numeric_limits<double>::quiet_NaN();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::string_view text(formula);
  if (text.find('+') == std::string_view::npos) return FormulaReader(text).Read().value_or(kNaN);
  return CompositionWeight(text).value_or(kNaN);
}

const std::vector<ComponentEntry>& ListComponents() { return Table().entries; }

double ComponentWeight(const char* name) {
  if (!name) return std::numeric_limits<double>::quiet_NaN();
  auto it = Table().weights.find(name);
  return it == Table().weights.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

}  // namespace hostsdk
