/*
 * Carries the location marker between a facet blob and text for a person. ReadLoc turns the blob's
 * facet into a LocMarker, and DescribeLoc renders that through NumberText and LocName;
 * MarkUserEntered goes the other way and puts the user code into the blob.
 */
#include "edit/loc_codes.h"

#include <charconv>

#include "host/zev_facet.h"

namespace tolvik_host {

LocMarker ReadLoc(const std::string& blob) {
  LocMarker marker;
  CzevFacet facet;
  // A lookup that fails leaves kind at kNone, which DescribeLoc shows as empty text.
  if (!CzevGUILib::GetValueFromFacetBlob(tolvik::kLocFacet, CzevString(blob.c_str()), facet)) return marker;
  marker.text = facet.ValueText();
  if (facet.IsNumber()) {
    marker.kind = LocMarker::Kind::kNumber;
    marker.number = facet.Number();
  } else {
    marker.kind = LocMarker::Kind::kNotNumber;
  }
  return marker;
}

std::string LocName(double code) {
  if (code == tolvik::LOC_COMPUTED) return "computed";
  if (code == tolvik::LOC_CLEARED) return "cleared";
  if (code == tolvik::LOC_DEFAULTED) return "defaulted";
  if (code == tolvik::LOC_USER) return "user";
  return "";
}

std::string NumberText(double number) {
  char buffer[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // result.ec goes unchecked.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

std::string DescribeLoc(const LocMarker& marker) {
  switch (marker.kind) {
    case LocMarker::Kind::kNone:
      return "";
    case LocMarker::Kind::kNotNumber:
      return marker.text + " (not a number)";
    case LocMarker::Kind::kNumber: {
      std::string text = NumberText(marker.number);
      std::string name = LocName(marker.number);
      return name.empty() ? text : text + " " + name;
    }
  }
  return "";
}

Status MarkUserEntered(std::string& blob) {
  CzevFacet facet;
  facet.SetValue(tolvik::LOC_USER, nullptr);
  CzevString text(blob.c_str());
  if (!CzevGUILib::AddValueToFacetBlob(tolvik::kLocFacet, text, facet))
    return Status::InvalidInput("the facet blob cannot take a location marker (malformed?)");
  // Assigned only after the facet was added, so a refused blob stays unchanged.
  blob = text.Text();
  return Status::Ok();
}

}  // namespace tolvik_host
