// The install registry's "SystemCacheDir": override, environment, built-in
// default, and the refusals that leave the buffer empty.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "host/install_registry.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/trace.h"

namespace {

constexpr const char* kEnv = "TOLVIK_SYSTEM_CACHE_DIR";

// Both settings belong to the whole process, so each test starts with neither the variable nor an
// override, and a variable set beforehand is put back at the end.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* env = getenv(kEnv)) savedEnv_ = env;
    unsetenv(kEnv);
    hostsdk::SetInstallDir("SystemCacheDir", nullptr);
  }
  void TearDown() override {
    hostsdk::SetInstallDir("SystemCacheDir", nullptr);
    if (savedEnv_) {
      setenv(kEnv, savedEnv_->c_str(), 1);
    } else {
      unsetenv(kEnv);
    }
  }
  // The directory given, or "<0>" when the call gave 0 (buffer then checked empty).
  static std::string Get(const char* key = "SystemCacheDir", unsigned capacity = 512) {
    // The filler shows whether the call wrote anything, and the extra byte keeps data() pointing
    // at a real character even with capacity 0.
    std::string buffer(capacity + 1, '#');
    if (!TevRegGetInstallDir(key, buffer.data(), capacity)) {
      // With capacity 0 not even a terminator may be written, so the filler must survive;
      // otherwise a refusal leaves an empty string.
      EXPECT_EQ(capacity == 0 ? '#' : buffer[0], capacity == 0 ? '#' : '\0');
      return "<0>";
    }
    return buffer.c_str();
  }

 private:
  // Holds no value when the variable was unset, which differs from one set to an empty string.
  std::optional<std::string> savedEnv_;
};

TEST_F(Registry, OverrideThenEnvironmentThenBuiltIn) {
  EXPECT_EQ(Get(), TOLVIK_CACHE_DIR);
  setenv(kEnv, "/from/env", 1);
  EXPECT_EQ(Get(), "/from/env");
  // The variable is still set here, so the override is seen to win over it.
  hostsdk::SetInstallDir("SystemCacheDir", "/from/override");
  EXPECT_EQ(Get(), "/from/override");
  hostsdk::SetInstallDir("SystemCacheDir", nullptr);
  EXPECT_EQ(Get(), "/from/env");
  setenv(kEnv, "", 1);  // an empty variable is no setting
  EXPECT_EQ(Get(), TOLVIK_CACHE_DIR);
}

TEST_F(Registry, RefusesWhatDoesNotFit) {
  hostsdk::SetInstallDir("SystemCacheDir", "/abcd");
  EXPECT_EQ(Get("SystemCacheDir", 6), "/abcd");  // exactly fits with its terminator
  EXPECT_EQ(Get("SystemCacheDir", 5), "<0>");    // never a truncated path
  EXPECT_EQ(Get("SystemCacheDir", 0), "<0>");
  hostsdk::SetInstallDir("SystemCacheDir", std::string(600, 'd').c_str());
  EXPECT_EQ(Get(), "<0>");
  // 600 characters and a terminator need 601 bytes, so 602 is enough where the default 512 was
  // not.
  EXPECT_EQ(Get("SystemCacheDir", 602), std::string(600, 'd'));

  EXPECT_EQ(Get("UserCacheDir"), "<0>");
  EXPECT_EQ(Get("systemcachedir"), "<0>");
  EXPECT_EQ(Get(nullptr), "<0>");
  // Get always passes a buffer, so the null case calls the function directly.
  EXPECT_EQ(TevRegGetInstallDir("SystemCacheDir", nullptr, 512), 0);
}

TEST_F(Registry, TracesTheCall) {
  hostsdk::SetInstallDir("SystemCacheDir", "/traced");
  hostsdk::TraceRecorder recorder;
  {
    hostsdk::ScopedTrace scope(&recorder);
    Get();
    Get("Other");
  }
  ASSERT_EQ(recorder.Events().size(), 2u);
  EXPECT_EQ(recorder.Events()[0].op, "TevRegGetInstallDir");
  EXPECT_NE(recorder.Events()[0].detail.find("/traced"), std::string::npos);
  EXPECT_NE(recorder.Events()[1].detail.find("-> 0"), std::string::npos);
}

}  // namespace
