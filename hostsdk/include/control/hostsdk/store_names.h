// The names by which the stand-in host finds the default property store: the
// install registry's key of its directory, the store's file in it, and the
// suffix of a component's default property set. The module and the host
// application take the same names from the module's own header
// (tolvik/store_conventions.h), which the SDK, standing for the platform, may
// not include; a test checks that the two agree.
#pragma once

namespace hostsdk {

inline constexpr const char* kSystemCacheDirKey = "SystemCacheDir";
inline constexpr const char* kDefPropFileName = "DefProp";
inline constexpr const char* kDefaultSetSuffix = " - Default";

}  // namespace hostsdk
