// The stand-in host SDK keeps its own copy of the names by which the default
// property store is found (it stands for the platform and may not include a
// module header); the module and the host application take them from the
// module's header. The two must agree, or the module would look where the
// host does not keep the store.
#include <gtest/gtest.h>

#include <string>

#include "hostsdk/defprop.h"
#include "hostsdk/store_names.h"
#include "tolvik/store_conventions.h"

namespace {

TEST(StoreNames, TheSdksCopyAgreesWithTheModulesConventions) {
  EXPECT_STREQ(hostsdk::kSystemCacheDirKey, tolvik::kSystemCacheDirKey);
  EXPECT_STREQ(hostsdk::kDefPropFileName, tolvik::kDefPropFileName);
  EXPECT_EQ(std::string("\\") + hostsdk::kDefPropFileName, tolvik::kDefPropPathSuffix);
  EXPECT_STREQ(hostsdk::kDefaultSetSuffix, tolvik::kDefaultSetSuffix);
  // The SDK's set names follow them too.
  EXPECT_EQ(hostsdk::DefaultSetName("WATER"), std::string("WATER") + tolvik::kDefaultSetSuffix);
  EXPECT_EQ(hostsdk::ComponentOfSet(std::string("WATER") + tolvik::kDefaultSetSuffix), "WATER");
}

}  // namespace
