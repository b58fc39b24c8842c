// The outcome of a driver operation: ok, or a one-line message for the user.
// The driver reports errors by value; nothing here throws.
#pragma once

#include <string>
#include <utility>

namespace tolvik_host {

class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace tolvik_host
