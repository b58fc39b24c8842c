// The outcome of an operation of the stand-in host: ok, or a one-line message
// for the person, naming the file, line or slot it concerns. The host SDK's
// control surface and the host application report every failure by value and
// throw nothing; a status is marked [[nodiscard]] so that none is dropped
// unread. A plain value; thread-compatible.
#pragma once

#include <string>
#include <utility>

namespace hostsdk {

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // Why it failed; empty when ok.
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace hostsdk
