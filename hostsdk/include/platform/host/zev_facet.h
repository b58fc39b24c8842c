// Host object and interface libraries: named facets and facet blobs.
//
// A facet blob is a text of entries "name=value" joined by ';'. In names and
// values, '%', ';', '=' and control characters are written %XX (two
// upper-case hex digits). A value is a value text; a number is written as the
// shortest decimal text that reads back to the same double ("Loc=2006"), and
// a number that is not finite as "nan", "inf" or "-inf". The empty blob holds
// no facets. A blob with an entry lacking '=', an empty name or a bad escape
// is malformed: nothing can be read from it and nothing added to it.
#pragma once

#include "host/zev_string.h"

enum ZEV_FACET_TYPE { ZEV_FACET_DEFAULT = 0 };

class CzevFacet {
 public:
  CzevFacet(const char* name = nullptr, int type = ZEV_FACET_DEFAULT);
  CzevFacet(const CzevFacet& other) = default;
  CzevFacet& operator=(const CzevFacet& other) = default;
  ~CzevFacet();

  // A number, with units when units is neither null nor blank.
  void SetValue(double number, const char* units);
  // A value in its value-text form, as stored in a blob.
  void SetValueText(const char* valueText);
  void Clear();

  // Valid when the facet holds a finite number or a text.
  int IsValid() const;
  // Non-zero when the facet holds a number, finite or not.
  int IsNumber() const;
  double Number() const;
  const char* Name() const { return name_.c_str(); }
  const char* ValueText() const { return value_.c_str(); }

 private:
  friend class CzevGUILib;  // hands a value read from a blob over whole
  void Parse();

  std::string name_;
  std::string value_;
  bool hasValue_ = false;
  bool isNumber_ = false;  // parsed once when the value is set
  double number_ = 0;
};

class CzevGUILib {
 public:
  // Non-zero when blob holds a facet called facetName; facet then holds its
  // value. On 0 facet is left as it was.
  static int GetValueFromFacetBlob(const char* facetName, CzevString blob, CzevFacet& facet);
  // Adds the facet's value to blob under facetName, replacing the first entry
  // of that name in place and keeping every other entry byte for byte; a new
  // name is appended. Non-zero on success; on 0 blob is unchanged.
  static int AddValueToFacetBlob(const char* facetName, CzevString& blob, CzevFacet& facet);
};
