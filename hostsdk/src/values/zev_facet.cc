#include "host/zev_facet.h"

#include <cmath>
#include <cstring>

#include "facet_blob.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/trace.h"
#include "value_text.h"

namespace {

// The number part of a facet value text, finite or not.
bool FacetNumber(const std::string& value, double& number) {
  return hostsdk::ParseNumber(std::string_view(value).substr(0, value.find('\n')), number, {.allowNonFinite = true});
}

}  // namespace

CzevFacet::CzevFacet(const char* name, int) : name_(name ? name : "") {}
CzevFacet::~CzevFacet() = default;

void CzevFacet::Parse() {
  number_ = 0;
  isNumber_ = hasValue_ && FacetNumber(value_, number_);
  if (!isNumber_) number_ = 0;
}

void CzevFacet::SetValue(double number, const char* units) {
  value_ = hostsdk::ShortestNumber(number);
  if (units && !CzevString(units).IsBlank()) {
    value_ += '\n';
    value_ += units;
  }
  hasValue_ = true;
  Parse();
}

void CzevFacet::SetValueText(const char* valueText) {
  value_ = valueText ? valueText : "";
  hasValue_ = true;
  Parse();
}

void CzevFacet::Clear() {
  value_.clear();
  hasValue_ = false;
  Parse();
}

int CzevFacet::IsValid() const {
  if (hostsdk::ShouldFail(hostsdk::Fault::kFacetValid)) return 0;
  if (!hasValue_ || value_.empty()) return 0;
  return !isNumber_ || std::isfinite(number_) ? 1 : 0;
}

int CzevFacet::IsNumber() const { return isNumber_ ? 1 : 0; }

double CzevFacet::Number() const { return number_; }

int CzevGUILib::GetValueFromFacetBlob(const char* facetName, CzevString blob, CzevFacet& facet) {
  int result = 0;
  size_t begin = 0;
  size_t end = 0;
  std::string value;
  if (!hostsdk::ShouldFail(hostsdk::Fault::kGetValueFromFacetBlob) && facetName &&
      hostsdk::FindFacetEntry(blob.Text(), facetName, begin, end, &value) == hostsdk::BlobLookup::kFound) {
    if (std::strcmp(facet.Name(), facetName) != 0) facet = CzevFacet(facetName, ZEV_FACET_DEFAULT);
    facet.SetValueText(value.c_str());
    result = 1;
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
  // An empty facet has nothing to store.
  const bool hasValue = *facet.ValueText() != '\0';
  size_t begin = 0;
  size_t end = 0;
  hostsdk::BlobLookup lookup = hostsdk::BlobLookup::kMalformed;
  if (!hostsdk::ShouldFail(hostsdk::Fault::kAddValueToFacetBlob) && facetName && *facetName && hasValue) {
    lookup = hostsdk::FindFacetEntry(before, facetName, begin, end, nullptr);
  }
  if (lookup != hostsdk::BlobLookup::kMalformed) {
    const std::string entry = hostsdk::EscapeFacetText(facetName) + "=" + hostsdk::EscapeFacetText(facet.ValueText());
    std::string after = before;
    if (lookup == hostsdk::BlobLookup::kFound) {
      after.replace(begin, end - begin, entry);
    } else {
      after = before.empty() ? entry : before + ";" + entry;
    }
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
