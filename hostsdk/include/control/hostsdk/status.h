// The outcome of an operation of the stand-in host: ok, or a failure of one
// kind with a one-line message for the person, naming the file, line or slot
// it concerns. The host SDK's control surface and the host application report
// every failure by value and throw nothing; a status is marked [[nodiscard]]
// so that none is dropped unread.
//
// The kind says what a caller may do about the failure, so that a front end
// answers each kind in its own way (the command line's exit status, the
// datasheet server's HTTP status) without reading the message. A plain value;
// thread-compatible.
#pragma once

#include <string>
#include <utility>

namespace hostsdk {

enum class StatusCode {
  kOk,
  kInvalidInput,  // the input asks for what cannot be done: a bad file, argument, name or edit
  kNotFound,      // what the input names does not exist
  kDenied,        // what the input names may not be reached (outside what is served)
  kBusy,          // another holder kept what is needed for the whole wait
  kConflict,      // what was to be changed has changed since it was read
  kIo,            // the system failed an operation that should have worked (a write, a sync)
  kInternal,      // a fault of the program itself
};

// "ok", "invalid input", "not found", "denied", "busy", "conflict", "I/O", "internal".
const char* StatusCodeName(StatusCode code);

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  static Status Ok() { return Status(); }
  static Status Error(StatusCode code, std::string message) { return Status(code, std::move(message)); }
  static Status InvalidInput(std::string message) { return Error(StatusCode::kInvalidInput, std::move(message)); }
  static Status NotFound(std::string message) { return Error(StatusCode::kNotFound, std::move(message)); }
  static Status Denied(std::string message) { return Error(StatusCode::kDenied, std::move(message)); }
  static Status Busy(std::string message) { return Error(StatusCode::kBusy, std::move(message)); }
  static Status Conflict(std::string message) { return Error(StatusCode::kConflict, std::move(message)); }
  static Status Io(std::string message) { return Error(StatusCode::kIo, std::move(message)); }
  static Status Internal(std::string message) { return Error(StatusCode::kInternal, std::move(message)); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // Why it failed; empty when ok.
  const std::string& message() const { return message_; }

  // The same kind of failure, its message after prefix ("FILE: "); ok stays ok.
  Status Prefixed(const std::string& prefix) const {
    return ok() ? Status() : Status(code_, prefix + message_);
  }

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

inline const char* StatusCodeName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk: return "ok";
    case StatusCode::kInvalidInput: return "invalid input";
    case StatusCode::kNotFound: return "not found";
    case StatusCode::kDenied: return "denied";
    case StatusCode::kBusy: return "busy";
    case StatusCode::kConflict: return "conflict";
    case StatusCode::kIo: return "I/O";
    case StatusCode::kInternal: return "internal";
  }
  return "internal";
}

}  // namespace hostsdk
