// The host calls of a hook that a host application explains afterwards what
// the hook did, or could not do: the install registry and the report core
// asked, default property sets opened and read, units converted, slots read
// and written, the molecular weight asked of the property library, message
// boxes shown. Each call is kept as what it was given and what it answered,
// never as a copy of what the module holds.
//
// Unlike the trace (trace.h), which writes every call out as text for a
// person, this record is cheap enough to be on for every hook call: a call
// appends its texts to one buffer and a fixed-size entry to a list, both
// kept across Clear, and both held at first in the record itself, so that a
// hook's few dozen calls allocate nothing. The clearing of a stream (list2_modify_slot_value, once
// per cleared slot) is counted rather than kept, save for the writes that the
// list refused. A record holds at most kMaxCalls calls and kMaxTextBytes of
// their texts; calls past either bound are counted as dropped.
//
// Recording is per thread and off unless a ScopedCallRecord is active on the
// thread; when off, a host call pays one thread-local read. A record is owned
// by its creator and used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace hostsdk {

enum class RecordedOp : uint8_t {
  kInstallDir,       // TevRegGetInstallDir: name the key, text the directory; result 1 found, 0 none
  kUserInstance,     // HasUserInstance: result 1 yes, 0 no
  kObjectOpen,       // CzevSysGenericObject: name the object, text the store file; result a StoreLookup
  kInheritedRead,    // GetValueWithInheritance: name the slot, text its value text; result 1 read, 0 none
  kUnitsAdjust,      // units_adjust: name from, text to, detail the reason; value, converted; result 1/0
  kSlotRead,         // list2_get_slot_value: name, text the value text; result 1 the slot is there, 0 not
  kSlotWrite,        // list2_add_slot_value: name, text as stored; result 1 stored, 0 refused
  kSlotModifyRefused,  // list2_modify_slot_value that the list refused: name, text; result 0
  kMolecularWeight,  // lib_mw: name the component, detail the set's text used; value; result a WeightSource
  kMessageBox,       // AfxMessageBox: name the text; value the type; result the answer
};

// How an opened default property set was found.
enum class StoreLookup : int {
  kFound = 1,
  kNoObject = 0,    // the store holds no object of that name
  kNoStore = -1,    // no file at the path (or not a regular file)
  kNotAStore = -2,  // a file that cannot be read as a default property store
};

// Where lib_mw took a molecular weight from.
enum class WeightSource : int {
  kUnknown = 0,                 // the library knows none: NaN
  kTable = 1,                   // its component table
  kSetFormula = 2,              // the set's "FORMULA"
  kSetMolecularWeight = 3,      // the set's "MOLECULAR WEIGHT"
  kFormulaUnreadable = -1,      // the set's "FORMULA" cannot be read: NaN
  kMolecularWeightUnusable = -2,  // the set's "MOLECULAR WEIGHT" is no number in units of molar mass: NaN
};

// One call as kept. The texts view the record's buffer: valid until the
// record is added to, cleared or destroyed.
struct RecordedCall {
  RecordedOp op;
  int result = 0;
  double value = 0;
  double converted = 0;
  std::string_view name;
  std::string_view text;
  std::string_view detail;
};

class CallRecord {
 public:
  static constexpr size_t kMaxCalls = 1 << 16;
  static constexpr size_t kMaxTextBytes = size_t{4} << 20;

  CallRecord() = default;
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  void Add(RecordedOp op, int result, std::string_view name, std::string_view text = {},
           std::string_view detail = {}, double value = 0, double converted = 0);
  // A list2_modify_slot_value that the list took.
  void CountModified() { ++modified_; }

  size_t size() const { return calls_.size(); }
  RecordedCall operator[](size_t i) const;
  size_t modified() const { return modified_; }
  size_t dropped() const { return dropped_; }

  // Forgets every call; the buffers stay for the next.
  void Clear();

 private:
  struct Entry {
    RecordedOp op;
    int result;
    double value, converted;
    uint32_t name, nameSize, text, textSize, detail, detailSize;  // offsets into texts_
  };
  uint32_t Keep(std::string_view text);
  void GrowTexts(size_t bytes);

  // Room for a hook's calls inside the record; beyond it, the heap. The
  // arena frees nothing before the record goes: a buffer that grows leaves
  // its old bytes behind, less than it holds.
  static constexpr size_t kInlineBytes = 8192;
  alignas(std::max_align_t) std::byte inline_[kInlineBytes];
  std::pmr::monotonic_buffer_resource arena_{inline_, sizeof inline_};
  std::pmr::vector<Entry> calls_{&arena_};
  char* texts_ = nullptr;  // in arena_
  size_t textBytes_ = 0;
  size_t textCapacity_ = 0;
  size_t modified_ = 0;
  size_t dropped_ = 0;
};

// The calling thread's record, null when recording is off.
CallRecord* CurrentCallRecord();

class ScopedCallRecord {
 public:
  explicit ScopedCallRecord(CallRecord* record);
  ~ScopedCallRecord();
  ScopedCallRecord(const ScopedCallRecord&) = delete;
  ScopedCallRecord& operator=(const ScopedCallRecord&) = delete;

 private:
  CallRecord* previous_;
};

}  // namespace hostsdk
