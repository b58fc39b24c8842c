// CzevSysGenericObject: one object of a default property store, resolved at
// construction through the calling thread's connection cache.
#include "zev_object_rep.h"

#include <string>

#include "hostsdk/call_record.h"
#include "hostsdk/trace.h"

CzevBase::~CzevBase() = default;

// A failed load doesn't throw here: it leaves rep_->object null, which IsValid reports as 0 and
// later reads treat as having no slots.
CzevSysGenericObject::CzevSysGenericObject(unsigned long instance, const char* path, const char* name, int flags,
                                           const char* options)
    : instance_(instance), rep_(std::make_unique<Rep>()) {
  std::string file;
  // Stays kNoStore when path or name is null, since nothing is then loaded.
  hostsdk::StoreLookup lookup = hostsdk::StoreLookup::kNoStore;
  if (path && name) {
    file = path;
    // The cache finds connections by exact path text, so a\b and a/b must become one spelling to
    // share a connection.
    for (char& c : file) {
      if (c == '\\') c = '/';
    }
    rep_->object = hostsdk::defprop::LoadObject(file, name, &lookup);
  }
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kObjectOpen, static_cast<int>(lookup), name ? name : "", file);
  }
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) {
    trace->Add("CzevSysGenericObject", "path=" + hostsdk::TraceQuote(path) + " name=" + hostsdk::TraceQuote(name) +
                                           " instance=" + std::to_string(instance) +
                                           " valid=" + (rep_->object ? "1" : "0"));
  }
}

// Defined where Rep is complete, as unique_ptr needs the full type to delete it.
CzevSysGenericObject::~CzevSysGenericObject() = default;

int CzevSysGenericObject::IsValid() const { return rep_->object ? 1 : 0; }

int CzevSysGenericObject::GetValueWithInheritance(const char* slotName, CzevSlot& slot, int* found) const {
  // Points into the resolved object, which rep_ keeps alive even after the cache drops its
  // connection.
  const hostsdk::defprop::ResolvedObject::Slot* value =
      rep_->object && slotName ? rep_->object->Find(slotName) : nullptr;
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) {
    trace->Add("GetValueWithInheritance",
               "name=" + hostsdk::TraceQuote(slotName) +
                   (value ? " value=" + hostsdk::TraceQuote(value->value.c_str()) + " depth=" +
                                std::to_string(value->depth)
                          : std::string(" none")));
  }
  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kInheritedRead, value ? 1 : 0, slotName ? slotName : "",
                value ? std::string_view(value->value) : std::string_view());
  }
  // The depth tells where the value came from: 1 for the object's own slot, 3 for one inherited
  // from its grandparent, 0 for none. Without a value, slot keeps what it held.
  if (found) *found = value ? value->depth : 0;
  if (!value) return 0;
  slot.SetValue(value->value.c_str());
  return 1;
}
