// CriticalSectionLock: holds a critical section from its construction to its
// destruction, so every way out of a guarded block leaves the section, an early
// return or an exception alike. It enters the section itself, or takes over one
// that its caller has already entered (std::adopt_lock) after a policy of its own.
// It cannot be copied or moved: the section is left where it was entered.
#pragma once

#include <mutex>

#include "win/windows.h"

class CriticalSectionLock {
 public:
  [[nodiscard]] explicit CriticalSectionLock(CRITICAL_SECTION& section) : section_(&section) {
    EnterCriticalSection(section_);
  }
  [[nodiscard]] CriticalSectionLock(CRITICAL_SECTION& section, std::adopt_lock_t) noexcept : section_(&section) {}
  ~CriticalSectionLock() { LeaveCriticalSection(section_); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};
