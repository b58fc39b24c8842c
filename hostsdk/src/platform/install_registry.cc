// Install registry of the stand-in host: "SystemCacheDir" from the process
// override, else the environment, else the directory the build wrote the
// store into.
#include "host/install_registry.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "hostsdk/call_record.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/store_names.h"
#include "hostsdk/trace.h"
#include "system_cache_dir.h"

#ifndef TOLVIK_DEFAULT_CACHE_DIR
#error "TOLVIK_DEFAULT_CACHE_DIR must name the built-in system cache directory"
#endif

namespace {

constexpr const char* kSystemCacheDirEnv = "TOLVIK_SYSTEM_CACHE_DIR";

// The directory for key; false for an unknown key.
bool Lookup(const char* key, std::string* directory) {
  // The comparison is exact, case included, and a null key counts as unknown.
  if (!key || std::strcmp(key, hostsdk::kSystemCacheDirKey) != 0) return false;
  // An override wins as soon as one is set, even if its text is empty.
  if (std::optional<std::string> set = hostsdk::InstallDirOverride(key)) {
    *directory = std::move(*set);
    return true;
  }
  // An empty variable counts as unset, unlike an empty override, and falls through to the built-in
  // directory.
  if (const char* env = std::getenv(kSystemCacheDirEnv); env && *env) {
    *directory = env;
    return true;
  }
  *directory = TOLVIK_DEFAULT_CACHE_DIR;
  return true;
}

}  // namespace

std::optional<std::string> hostsdk::SystemCacheDirectory() {
  std::string directory;
  if (!Lookup(hostsdk::kSystemCacheDirKey, &directory)) return std::nullopt;
  return directory;
}

// Returns 1 with the directory in buffer, or 0 for an unknown key, a null buffer or too little
// room. Failures are recorded and traced as well.
extern "C" int TevRegGetInstallDir(const char* key, char* buffer, unsigned capacity) {
  std::string directory;
  int result = 0;
  // Cleared first, so that a failed call leaves an empty string and not the caller's old bytes.
  if (buffer && capacity > 0) buffer[0] = '\0';
  // Strictly less, to leave room for the closing NUL: a directory of 10 characters needs a
  // capacity of 11. Nothing is ever cut short.
  if (buffer && Lookup(key, &directory) && directory.size() < capacity) {
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    result = 1;
  }
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kInstallDir, result, key ? key : "", result ? buffer : "");
  }
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) {
    trace->Add("TevRegGetInstallDir", "key=" + hostsdk::TraceQuote(key) + " capacity=" + std::to_string(capacity) +
                                          " -> " + std::to_string(result) +
                                          (result ? " " + hostsdk::TraceQuote(buffer) : std::string()));
  }
  return result;
}
