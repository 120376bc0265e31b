// Critical sections and Sleep.
#include "win/win_sync.h"

#include <chrono>
#include <thread>

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->spinCount = 0; }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  cs->spinCount = spinCount;
  return TRUE;
}

// Tries the mutex up to spinCount times before blocking, so a briefly held section can be entered
// without a wait; a count of 0 goes straight to lock().
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  for (DWORD i = 0; i < cs->spinCount; ++i) {
    if (cs->mutex.try_lock()) return;
  }
  cs->mutex.lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void Sleep(DWORD milliseconds) {
  // Zero offers the processor to other threads instead of starting a timed wait.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
