/*
 * Maps a status code to the number a front end answers with, by two independent switches over the
 * same codes.
 */
#include "view/status_mapping.h"

namespace tolvik_host {

int ExitStatus(const Status& status) {
  switch (status.code()) {
    case StatusCode::kOk:
      return 0;
    case StatusCode::kInvalidInput:
    case StatusCode::kNotFound:
    case StatusCode::kDenied:
    case StatusCode::kBusy:
    case StatusCode::kConflict:
    case StatusCode::kIo:
    case StatusCode::kInternal:
      return 2;
  }
  // Reached only by a value outside the listed codes; with no default label, a compiler can still
  // warn of an unhandled one.
  return 2;
}

int HttpStatus(const Status& status) {
  switch (status.code()) {
    case StatusCode::kOk: return 200;
    case StatusCode::kInvalidInput: return 422;
    case StatusCode::kNotFound: return 404;
    case StatusCode::kDenied: return 403;
    case StatusCode::kBusy: return 409;
    case StatusCode::kConflict: return 409;
    case StatusCode::kIo: return 500;
    case StatusCode::kInternal: return 500;
  }
  return 500;
}

}  // namespace tolvik_host
