// A thread's own objects, deleted when the thread exits. The SDK keeps no
// thread_local object with a destructor: in the Windows build, whose
// thread-local storage is emulated, such destructors ran after the storage
// was freed (a crash at every thread's exit under Wine). A thread_local
// pointer and DeleteAtThreadExit do the same work. POSIX: a thread_local list
// (thread_exit.cc); Windows: a fiber-local slot's exit callback
// (thread_exit_windows.cc).
#pragma once

namespace hostsdk {

// Calls deleter(object) when the calling thread exits, after the objects
// registered later by the same thread. A deleter must not touch
// thread-local storage: on Windows it runs when that is gone.
void DeleteAtThreadExit(void* object, void (*deleter)(void*));

// The calling thread's own T, made on first use and deleted at its exit;
// Tag tells apart two of one type.
template <typename T, typename Tag = T>
T& ThreadOwned() {
  thread_local T* object = nullptr;
  if (object == nullptr) {
    object = new T();
    DeleteAtThreadExit(object, [](void* owned) { delete static_cast<T*>(owned); });
  }
  return *object;
}

}  // namespace hostsdk
