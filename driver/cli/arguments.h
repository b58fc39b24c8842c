// The command line as CLI11 is to read it. Every decimal spelling of a
// negative number ("-40", "-.5", "-5.", "-1e-3", "-0") is a value, never an
// option: CLI11 takes "-.5" for an unknown short option, so before parsing
// each such argument is replaced by a stand-in that reads as a positional
// argument, and the parsed values are given their own text back afterwards.
// An argument that directly follows an option taking a value is left as it
// is. A plain value; use from one thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik_host {

// Whether text is "-" and a decimal number in C-locale syntax: digits with an
// optional point and fraction, or a point and digits, then an optional
// exponent.
bool IsNegativeNumber(std::string_view text);

class NegativeNumberArgs {
 public:
  // The arguments of argv (the program's name first) with the stand-ins in
  // place; optionsWithValue are the options whose next argument is theirs.
  std::vector<std::string> Protect(int argc, const char* const* argv,
                                   const std::set<std::string>& optionsWithValue);

  // Gives a parsed value its own text back when it is a stand-in.
  void Restore(std::string& value) const;
  void Restore(std::optional<std::string>& value) const;
  void Restore(std::vector<std::string>& values) const;
  // A message of the parser with every stand-in in it given its text back.
  std::string RestoreIn(std::string message) const;

 private:
  std::vector<std::string> originals_;  // by stand-in number
};

}  // namespace tolvik_host
