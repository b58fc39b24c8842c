/*
 * Keeps one facet value as text and parses its number afresh at each query, so the setters have no
 * cached number to keep in step. The two CzevGUILib functions split the blob with ParseFacetBlob,
 * which refuses a malformed blob as a whole, and act on the first entry whose unescaped name
 * matches. One loads that entry into a facet; the other writes a facet back as an escaped entry,
 * replacing the match or appending.
 */
#include "host/zev_facet.h"

#include <cmath>
#include <vector>

#include "facet_blob.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/trace.h"
#include "value_text.h"

namespace {

// The number part of a facet value text, finite or not.
bool FacetNumber(const std::string& value, double& number) {
  return hostsdk::ParseNumber(std::string_view(value).substr(0, value.find('\n')), number, true);
}

}  // namespace

CzevFacet::CzevFacet(const char* name, int) : name_(name ? name : "") {}
CzevFacet::~CzevFacet() = default;

void CzevFacet::SetValue(double number, const char* units) {
  value_ = hostsdk::ShortestNumber(number);
  if (units && !CzevString(units).IsBlank()) {
    value_ += '\n';
    value_ += units;
  }
  hasValue_ = true;
}

// A null text still sets hasValue_, yet the value is empty and IsValid answers 0.
void CzevFacet::SetValueText(const char* valueText) {
  value_ = valueText ? valueText : "";
  hasValue_ = true;
}

void CzevFacet::Clear() {
  value_.clear();
  hasValue_ = false;
}

int CzevFacet::IsValid() const {
  if (hostsdk::ShouldFail(hostsdk::Fault::kFacetValid)) return 0;
  if (!hasValue_ || value_.empty()) return 0;
  double number = 0;
  // Just a number can fail here: "inf" parses but is not finite and gives 0, while "abc" is no
  // number and gives 1.
  return !FacetNumber(value_, number) || std::isfinite(number) ? 1 : 0;
}

int CzevFacet::IsNumber() const {
  double number = 0;
  return hasValue_ && FacetNumber(value_, number) ? 1 : 0;
}

double CzevFacet::Number() const {
  double number = 0;
  return hasValue_ && FacetNumber(value_, number) ? number : 0;
}

int CzevGUILib::GetValueFromFacetBlob(const char* facetName, CzevString blob, CzevFacet& facet) {
  int result = 0;
  std::vector<hostsdk::BlobEntry> entries;
  if (!hostsdk::ShouldFail(hostsdk::Fault::kGetValueFromFacetBlob) && facetName &&
      hostsdk::ParseFacetBlob(blob.Text(), entries)) {
    for (const auto& entry : entries) {
      if (entry.name == facetName) {
        // A fresh facet drops what the old one held; without a match, facet is left as it was.
        facet = CzevFacet(facetName, ZEV_FACET_DEFAULT);
        facet.SetValueText(entry.value.c_str());
        result = 1;
        break;
      }
    }
  }
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add("GetValueFromFacetBlob", hostsdk::TraceQuote(facetName) + " from " + hostsdk::TraceQuote(blob.Text()) +
                                            (result ? " -> " + hostsdk::TraceQuote(facet.ValueText())
                                                    : std::string(" -> none")));
  }
  return result;
}

int CzevGUILib::AddValueToFacetBlob(const char* facetName, CzevString& blob, CzevFacet& facet) {
  const std::string before = blob.Text();
  int result = 0;
  std::vector<hostsdk::BlobEntry> entries;
  // An empty facet has nothing to store.
  const bool hasValue = *facet.ValueText() != '\0';
  if (!hostsdk::ShouldFail(hostsdk::Fault::kAddValueToFacetBlob) && facetName && *facetName && hasValue &&
      hostsdk::ParseFacetBlob(before, entries)) {
    const std::string entry = hostsdk::EscapeFacetText(facetName) + "=" + hostsdk::EscapeFacetText(facet.ValueText());
    std::string after = before;
    bool replaced = false;
    for (const auto& existing : entries) {
      if (existing.name == facetName) {
        // The offsets were measured in before and hold in after only until this first edit, so the
        // loop must stop here.
        after.replace(existing.begin, existing.end - existing.begin, entry);
        replaced = true;
        break;
      }
    }
    // An empty blob takes the entry alone, since a leading ';' would make an empty, malformed
    // entry.
    if (!replaced) after = before.empty() ? entry : before + ";" + entry;
    blob = after.c_str();
    result = 1;
  }
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add("AddValueToFacetBlob", hostsdk::TraceQuote(facetName) + " " + hostsdk::TraceQuote(facet.ValueText()) +
                                          " into " + hostsdk::TraceQuote(before.c_str()) +
                                          (result ? " -> " + hostsdk::TraceQuote(blob.Text()) : std::string(" -> refused")));
  }
  return result;
}
