/*
 * Holds one facet value as text with its number parsed ahead, and moves such values in and out of
 * facet blobs. The setters change value_ and hasValue_ and then run Parse, so the queries answer
 * from the cached number_ and isNumber_. GetValueFromFacetBlob loads a facet through the same
 * step, while AddValueToFacetBlob splices the facet's escaped text into the caller's blob. Both
 * return 1 on success and 0 otherwise.
 */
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

// Must run after a change to value_ or hasValue_, or IsNumber and Number answer for the old text.
void CzevFacet::Parse() {
  number_ = 0;
  isNumber_ = hasValue_ && FacetNumber(value_, number_);
  if (!isNumber_) number_ = 0;
}

void CzevFacet::SetValue(double number, const char* units) {
  value_ = hostsdk::ShortestNumber(number);
  // With 2.5 and "mm" the text becomes "2.5\nmm"; null or blank units leave just "2.5".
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
  // Plain text passes, but a number must be finite: "inf" answers 0 here while IsNumber answers 1.
  return !isNumber_ || std::isfinite(number_) ? 1 : 0;
}

int CzevFacet::IsNumber() const { return isNumber_ ? 1 : 0; }

double CzevFacet::Number() const { return number_; }

int CzevGUILib::GetValueFromFacetBlob(const char* facetName, CzevString blob, CzevFacet& facet) {
  int result = 0;
  size_t begin = 0;
  size_t end = 0;
  std::string value;
  // When this fails, facet keeps its old name and value.
  if (!hostsdk::ShouldFail(hostsdk::Fault::kGetValueFromFacetBlob) && facetName &&
      hostsdk::FindFacetEntry(blob.Text(), facetName, begin, end, &value) == hostsdk::BlobLookup::kFound) {
    if (facet.name_ != facetName) facet.name_ = facetName;
    // The value as stored, up to its first NUL, as a C text would carry it.
    value.resize(std::strlen(value.c_str()));
    facet.value_ = std::move(value);
    facet.hasValue_ = true;
    facet.Parse();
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
  hostsdk::TraceRecorder* const trace = hostsdk::CurrentTrace();
  const std::string before = trace ? blob.Text() : "";
  int result = 0;
  // An empty facet has nothing to store.
  const bool hasValue = *facet.ValueText() != '\0';
  size_t begin = 0;
  size_t end = 0;
  // Starting at kMalformed makes a skipped lookup, as for an empty name or value, end in the same
  // refusal as a bad blob.
  hostsdk::BlobLookup lookup = hostsdk::BlobLookup::kMalformed;
  if (!hostsdk::ShouldFail(hostsdk::Fault::kAddValueToFacetBlob) && facetName && *facetName && hasValue) {
    lookup = hostsdk::FindFacetEntry(blob.Text(), facetName, begin, end, nullptr);
  }
  if (lookup != hostsdk::BlobLookup::kMalformed) {
    // The blob is edited in place, as the C text that it is.
    blob.text_.resize(std::strlen(blob.text_.c_str()));
    const std::string entry = hostsdk::EscapeFacetText(facetName) + "=" + hostsdk::EscapeFacetText(facet.ValueText());
    if (lookup == hostsdk::BlobLookup::kFound) {
      // Setting b to 5 in "a=1;b=2" replaces [4, 7) and gives "a=1;b=5"; a later duplicate of the
      // name stays.
      blob.text_.replace(begin, end - begin, entry);
    } else {
      if (!blob.text_.empty()) blob.text_ += ';';
      blob.text_ += entry;
    }
    result = 1;
  }
  if (trace) {
    trace->Add("AddValueToFacetBlob", hostsdk::TraceQuote(facetName) + " " + hostsdk::TraceQuote(facet.ValueText()) +
                                          " into " + hostsdk::TraceQuote(before.c_str()) +
                                          (result ? " -> " + hostsdk::TraceQuote(blob.Text()) : std::string(" -> refused")));
  }
  return result;
}
