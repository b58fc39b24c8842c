// Host list library: the lists that carry a stream's slots, and the slot-value
// functions that read and write a slot's value by name.
//
// A CStrList owns its elements: a text and an unsigned 64-bit tag each. It is
// backed by a vector with an index by text, so lookups by position and by text
// are O(1). Indexes out of range never fault: a read gives an empty text, a
// write refuses. A list is not thread-safe; one thread uses it at a time.
#pragma once

#include <cstdint>
#include <memory>

class CDLList {
 public:
  CDLList();
  CDLList(const CDLList& other);
  CDLList& operator=(const CDLList& other);
  virtual ~CDLList();

  // The number of elements.
  uint32_t GetLength() const;
  // Non-zero, with index set to the first element equal to text; else 0.
  int GetIndex(const char* text, uint32_t& index) const;
  // Replaces the text and tag at index; the length stays. 0 when out of range.
  int SetAt(uint32_t index, const char* text, uint64_t tag);

  // Host-side building of lists (the module never inserts or removes).
  void Append(const char* text, uint64_t tag = 0);
  void RemoveAll();
  // Host-side: the name under which the list's calls are traced.
  void SetLabel(const char* label);

  struct Rep;  // opaque to users of the list

 protected:
  friend struct CDLListAccess;
  std::unique_ptr<Rep> rep_;
};

class CStrList : public CDLList {
 public:
  CStrList();
  CStrList(const CStrList& other);
  CStrList& operator=(const CStrList& other);
  ~CStrList() override;

  // The element's text ("" when out of range; never null). A non-null tag
  // receives the element's tag (0 when out of range). The text stays valid
  // until the list is next changed: copy it at once.
  const char* GetTextAt(uint32_t index, uint64_t* tag = nullptr) const;
  // Non-zero when an element equals text.
  virtual int Contains(const char* text) const;

  // Host-side: links the facet list that runs parallel to this value list, so
  // that the slot-value functions can honour a slot's "Lock" facet. Not owned.
  void SetFacetList(const CStrList* facets) { facets_ = facets; }
  const CStrList* FacetList() const { return facets_; }

 private:
  const CStrList* facets_ = nullptr;
};

extern "C" {

// The value text of the slot called name: null when name is not in
// slotNames. A non-null tag receives the value's tag. Copy the text at once.
const char* list2_get_slot_value(CStrList* slotNames, CStrList* slotValues,
                                 const char* name, uint64_t* tag);

// Stores text and tag as the value of the slot called name; non-zero when
// stored. Never inserts: a name not in slotNames is refused, and so is a
// locked slot. A bare number written over a value that carries units keeps
// those units.
int list2_add_slot_value(CStrList* slotNames, CStrList* slotValues,
                         const char* name, const char* text, uint64_t tag);

// Replaces the value text and tag of the slot called name with text exactly
// as given; non-zero when stored. Refuses as list2_add_slot_value does.
int list2_modify_slot_value(CStrList* slotNames, CStrList* slotValues,
                            const char* name, const char* text, uint64_t tag);
}
