/*
 * Lets negative numbers pass through command line parsing as positional arguments. Protect swaps
 * them for numbered placeholders and keeps the originals; the Restore overloads put them back into
 * parsed values, and RestoreIn into message text. Protect must run first on the same object, since
 * a placeholder's number is an index into originals_.
 */
#include "arguments.h"

#include <cctype>

namespace tolvik_host {
namespace {

// Reads as a positional argument: no leading '-', no subcommand's name.
constexpr std::string_view kStandIn = "tolvik-host:negative-number:";

bool Digits(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  return i > start;
}

}  // namespace

// Digits are needed on at least one side of the point: "-5", "-.5", "-5." and "-1e-3" pass, while
// "-", "-." and "-5e" do not.
bool IsNegativeNumber(std::string_view text) {
  if (text.size() < 2 || text[0] != '-') return false;
  size_t i = 1;
  const bool whole = Digits(text, i);
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = Digits(text, i);
  }
  if (!whole && !fraction) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!Digits(text, i)) return false;
  }
  return i == text.size();
}

std::vector<std::string> NegativeNumberArgs::Protect(int argc, const char* const* argv,
                                                     const std::set<std::string>& optionsWithValue) {
  std::vector<std::string> args(argv, argv + argc);
  // An argument that looks like a stand-in would be mistaken for one.
  for (const std::string& a : args)
    if (a.compare(0, kStandIn.size(), kStandIn) == 0) return args;
  for (size_t i = 1; i < args.size(); ++i) {
    // A number right after an option listed in optionsWithValue stays as typed, since it is that
    // option's value. Starting at 1 skips the program name and keeps args[i - 1] in range.
    if (!IsNegativeNumber(args[i]) || optionsWithValue.count(args[i - 1])) continue;
    originals_.push_back(args[i]);
    args[i] = std::string(kStandIn) + std::to_string(originals_.size() - 1);
  }
  return args;
}

void NegativeNumberArgs::Restore(std::string& value) const {
  if (value.compare(0, kStandIn.size(), kStandIn) != 0) return;
  const std::string number = value.substr(kStandIn.size());
  // Comparing the index as text needs no parsing that could fail; a suffix that matches no stored
  // index leaves value unchanged.
  for (size_t i = 0; i < originals_.size(); ++i)
    if (number == std::to_string(i)) value = originals_[i];
}

void NegativeNumberArgs::Restore(std::optional<std::string>& value) const {
  if (value) Restore(*value);
}

void NegativeNumberArgs::Restore(std::vector<std::string>& values) const {
  for (std::string& v : values) Restore(v);
}

std::string NegativeNumberArgs::RestoreIn(std::string message) const {
  // Later stand-ins first, so that "...:1" is not taken for the start of "...:12".
  for (size_t i = originals_.size(); i-- > 0;) {
    const std::string standIn = std::string(kStandIn) + std::to_string(i);
    for (size_t at = message.find(standIn); at != std::string::npos; at = message.find(standIn, at))
      message.replace(at, standIn.size(), originals_[i]), at += originals_[i].size();
  }
  return message;
}

}  // namespace tolvik_host
