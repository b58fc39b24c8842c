// Host object library: generic objects opened from an object store file.
//
// A CzevSysGenericObject is one named object of a default property store (an
// SQLite file, opened read-only). It may inherit slots from one parent object.
// The object reads the store as the file is at the moment of construction; it
// is released by its destructor. One object is used by one thread at a time;
// objects on different threads are independent.
#pragma once

#include <memory>

#include "host/zev_slot.h"

class CzevBase {
 public:
  virtual ~CzevBase();
  // Non-zero only when the object was found and opened.
  virtual int IsValid() const = 0;
};

class CzevValueObject : public CzevBase {
 public:
  // Fills slot with the object's value for slotName, its own or the nearest
  // ancestor's. Non-zero when a value was read; 0 otherwise (slot untouched).
  // found, when not null, receives 1 when the value is the object's own and
  // 2 or more for the depth of the ancestor that gave it; 0 when none.
  virtual int GetValueWithInheritance(const char* slotName, CzevSlot& slot, int* found) const = 0;
};

class CzevSysGenericObject : public CzevValueObject {
 public:
  // Opens the object called name from the store file at path ('\' in path
  // read as '/'). instance is the user instance of the caller's report core;
  // it is recorded (Instance) and traced and does not change what is read.
  // flags and options are reserved (0 and null).
  CzevSysGenericObject(unsigned long instance, const char* path, const char* name,
                       int flags, const char* options);
  ~CzevSysGenericObject() override;
  CzevSysGenericObject(const CzevSysGenericObject&) = delete;
  CzevSysGenericObject& operator=(const CzevSysGenericObject&) = delete;

  int IsValid() const override;
  int GetValueWithInheritance(const char* slotName, CzevSlot& slot, int* found) const override;

  unsigned long Instance() const { return instance_; }

  struct Rep;

 private:
  unsigned long instance_;
  std::unique_ptr<Rep> rep_;
};
