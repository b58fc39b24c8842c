// The conventions of the host's stored data that the module, the host
// application and the tests share: the location codes of the "Loc" facet and
// where the default property sets live (the install registry's key, the
// store's file in that directory, the suffix of a set's object name).
//
// Depends on nothing: no header beyond the language itself. The stand-in host
// SDK, which stands for the platform and may not include a module header,
// keeps its own copy of the store's names (hostsdk/store_names.h); a test
// checks that the two agree.
#pragma once

namespace tolvik {

// The facet of a slot's facet blob that holds its location marker.
inline constexpr const char* kLocFacet = "Loc";

// Location codes: where a slot's value came from.
inline constexpr int LOC_USER = 2000;       // typed by a person (the host's own; the module never writes it)
inline constexpr int LOC_COMPUTED = 2001;   // computed by a hook
inline constexpr int LOC_CLEARED = 2005;    // a defaulted value was cleared
inline constexpr int LOC_DEFAULTED = 2006;  // taken from a default property set

// The install registry's key of the directory that holds the store.
inline constexpr const char* kSystemCacheDirKey = "SystemCacheDir";
// The store's file in that directory, as the module appends it to the
// directory (the platform's separator) and as a file name.
inline constexpr const char* kDefPropPathSuffix = "\\DefProp";
inline constexpr const char* kDefPropFileName = "DefProp";
// A component's default property set is the object "<COMPONENT> - Default".
inline constexpr const char* kDefaultSetSuffix = " - Default";

}  // namespace tolvik
