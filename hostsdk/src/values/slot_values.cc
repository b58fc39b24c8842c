// The slot-value functions of the list library (host/dllist.h): a slot's
// value read and written by name across the parallel name and value lists,
// honouring the slot's "Lock" facet. They sit above the list class and the
// value and facet parsers, which they use; the list class knows neither.
#include <string>
#include <string_view>

#include "facet_blob.h"
#include "host/dllist.h"
#include "hostsdk/call_record.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/trace.h"
#include "hostsdk/value_text.h"
#include "lists/list_rep.h"
#include "value_text.h"

namespace {

const char kEmpty[] = "";

// The index of the slot called name in both lists, when it has one.
bool SlotIndex(const CStrList* names, const CStrList* values, const char* name, uint32_t& index) {
  if (!names || !values || !name) return false;
  const CDLList::Rep& nameRep = CDLListAccess::Of(*names);
  return nameRep.Find(name, index) && index < CDLListAccess::Of(*values).entries.size();
}

// A slot is locked when its facet blob holds a non-zero "Lock" facet. The
// blob is read where it lies, without a copy.
bool IsLocked(const CStrList* values, uint32_t index) {
  const CStrList* facets = values->FacetList();
  if (!facets) return false;
  const auto& entries = CDLListAccess::Of(*facets).entries;
  if (index >= entries.size()) return false;
  const std::string_view blob = entries[index].text;
  // Most blobs hold no lock: a name neither spelled out nor escaped is absent.
  if (blob.find("Lock") == std::string_view::npos && blob.find('%') == std::string_view::npos) return false;
  size_t begin = 0;
  size_t end = 0;
  std::string value;
  if (hostsdk::FindFacetEntry(blob, "Lock", begin, end, &value) != hostsdk::BlobLookup::kFound) return false;
  double number = 0;
  const std::string_view lock = std::string_view(value).substr(0, value.find('\n'));
  return hostsdk::ParseNumber(lock, number, {.allowNonFinite = true}) && number != 0;
}

// Whether a value text carries units (a number or a list with a units text
// that is not blank), and which: what CzevSlot's HasUnits and Units answer.
bool UnitsOf(std::string_view text, std::string_view& units) {
  units = hostsdk::SplitValueText(text).units;
  return !units.empty();
}

CDLList::Rep& MutableRep(CStrList* list) { return CDLListAccess::Of(*list); }

void TraceWrite(const char* op, const char* name, const std::string& text, uint64_t tag, bool ok) {
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(op, hostsdk::TraceQuote(name) + " " + hostsdk::TraceQuote(text.c_str()) + " tag " +
                       std::to_string(tag) + (ok ? " -> stored" : " -> refused"));
  }
}

}  // namespace

extern "C" const char* list2_get_slot_value(CStrList* slotNames, CStrList* slotValues, const char* name,
                                            uint64_t* tag) {
  const char* text = nullptr;
  uint64_t found = 0;
  uint32_t index = 0;
  if (slotNames && slotValues && name && CDLListAccess::Of(*slotNames).Find(name, index)) {
    const auto& entries = CDLListAccess::Of(*slotValues).entries;
    text = index < entries.size() ? entries[index].text.c_str() : kEmpty;
    found = index < entries.size() ? entries[index].tag : 0;
  }
  if (tag) *tag = found;
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kSlotRead, text ? 1 : 0, name ? name : "", text ? text : "");
  }
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add("list2_get_slot_value", hostsdk::TraceQuote(name) + " -> " + hostsdk::TraceQuote(text) +
                                           (text ? " tag " + std::to_string(found) : std::string()));
  }
  return text;
}

extern "C" int list2_add_slot_value(CStrList* slotNames, CStrList* slotValues, const char* name, const char* text,
                                    uint64_t tag) {
  std::string stored = text ? text : "";
  uint32_t index = 0;
  bool ok = !hostsdk::ShouldFail(hostsdk::Fault::kListAddSlotValue) && SlotIndex(slotNames, slotValues, name, index) &&
            !IsLocked(slotValues, index);
  if (ok) {
    CDLList::Rep& rep = MutableRep(slotValues);
    double number = 0;
    std::string_view units;
    // A bare number written over a value with units keeps those units.
    if (stored.find('\n') == std::string::npos && UnitsOf(rep.entries[index].text, units) &&
        hostsdk::ParseNumber(stored, number)) {
      stored += '\n';
      stored += units;
    }
    ok = rep.Replace(index, stored, tag);
  }
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kSlotWrite, ok ? 1 : 0, name ? name : "", stored);
  }
  TraceWrite("list2_add_slot_value", name, stored, tag, ok);
  return ok ? 1 : 0;
}

extern "C" int list2_modify_slot_value(CStrList* slotNames, CStrList* slotValues, const char* name,
                                       const char* text, uint64_t tag) {
  const std::string stored = text ? text : "";
  uint32_t index = 0;
  bool ok = !hostsdk::ShouldFail(hostsdk::Fault::kListModifySlotValue) &&
            SlotIndex(slotNames, slotValues, name, index) && !IsLocked(slotValues, index);
  if (ok) ok = MutableRep(slotValues).Replace(index, stored, tag);
  // The clearing of a stream writes every defaulted slot: counted, and kept
  // only where the list refused.
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    if (ok) {
      record->CountModified();
    } else {
      record->Add(hostsdk::RecordedOp::kSlotModifyRefused, 0, name ? name : "", stored);
    }
  }
  TraceWrite("list2_modify_slot_value", name, stored, tag, ok);
  return ok ? 1 : 0;
}
