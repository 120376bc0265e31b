// Files with Windows semantics over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "win/windows.h"

// Offers handle-based file calls on top of POSIX descriptors. CreateFileA opens a descriptor and
// wraps it in a heap record whose address is the handle; the registry holds these records until
// CloseHandle or FindClose takes them out and frees them. Calls that work on an open file first
// pass through UsableFile, then act on the descriptor. Failures come back as FALSE or an invalid
// value, with the reason in a last error kept per thread. The mutex guards the registry only, not
// the reading and writing.
struct WinFile {
  bool search = false;  // a FindFirstFile handle rather than an open file
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  DWORD access = 0;
  DWORD share = 0;
};

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// Every live handle of the process: validates handles and checks share modes.
std::mutex registryMutex;
// Callers hold registryMutex while they use the set.
std::unordered_set<WinFile*>& Registry() {
  static std::unordered_set<WinFile*> handles;
  return handles;
}

// The address is looked up before h->search is read, so a stale handle is not dereferenced. The
// lock ends on return, so one thread must not close a handle that another is still using.
bool IsLiveFile(HANDLE h) {
  std::lock_guard lock(registryMutex);
  return h != nullptr && h != INVALID_HANDLE_VALUE && Registry().count(h) && !h->search;
}

// Whether the handle is an open file that allows `access` (GENERIC_READ, GENERIC_WRITE
// or 0 for none); if not, the last error says why, as Windows does.
bool UsableFile(HANDLE h, DWORD access) {
  if (!IsLiveFile(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The whole mask must be granted; an access of 0 asks only for an open file.
  if ((h->access & access) != access) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

DWORD ErrorFromErrno(int e, const char* name) {
  switch (e) {
    case ENOENT: {
      // Windows tells a missing folder from a missing file.
      std::string path(name ? name : "");
      const size_t slash = path.find_last_of('/');
      // For "a/b.txt" the folder "a" is tested. A name without a slash, or directly under the root
      // as in "/b.txt", has no folder to test and is reported as a missing file.
      if (slash != std::string::npos && slash > 0) {
        struct stat st {};
        if (stat(path.substr(0, slash).c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
      }
      return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
  }
}

// The check runs both ways: the new access must fit what the earlier open shares, and the earlier
// access must fit what the new one shares. An earlier reader that shares only reading refuses a
// new writer, whatever that writer shares.
bool SharingConflicts(const WinFile& existing, DWORD access, DWORD share) {
  if ((access & GENERIC_READ) && !(existing.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(existing.share & FILE_SHARE_WRITE)) return true;
  if ((existing.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((existing.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  const bool wantRead = access & GENERIC_READ, wantWrite = access & GENERIC_WRITE;
  // An access of 0 still opens for reading, since a descriptor needs some mode, but the handle
  // records 0 and ReadFile refuses it.
  flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;

  struct stat before {};
  // This has to come before open, which may create the file. It also catches folders, which open
  // would accept for reading.
  const bool existed = stat(name, &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = open(name, flags, 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno, name));
    return INVALID_HANDLE_VALUE;
  }
  // The identity comes from the descriptor and not the name, so two links to one file meet in the
  // share check.
  struct stat st {};
  fstat(fd, &st);

  auto* file = new WinFile;
  file->fd = fd;
  file->device = st.st_dev;
  file->inode = st.st_ino;
  file->access = access;
  file->share = shareMode;
  {
    // The check and the insert happen under one lock; otherwise two conflicting opens could both
    // pass before either was listed.
    std::lock_guard lock(registryMutex);
    for (WinFile* other : Registry()) {
      if (!other->search && other->device == file->device && other->inode == file->inode &&
          SharingConflicts(*other, access, shareMode)) {
        close(fd);
        delete file;
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    }
    Registry().insert(file);
  }
  // Emptying comes after the share check, so a refused open never damages the file.
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ftruncate(fd, 0) != 0) {
    const DWORD error = ErrorFromErrno(errno, name);
    // CloseHandle locks registryMutex itself, so the lock above must already be released here.
    CloseHandle(file);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The open succeeds either way; the last error tells the caller whether OPEN_ALWAYS or
  // CREATE_ALWAYS met an existing file.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return file;
}

BOOL CloseHandle(HANDLE handle) {
  {
    std::lock_guard lock(registryMutex);
    // erase tests and removes in one step, so of two closes of the same handle only one goes on to
    // free it.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !Registry().erase(handle)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // Search handles can be closed here too; their fd is -1, so there is no descriptor to close.
  if (handle->fd >= 0) close(handle->fd);
  delete handle;
  return TRUE;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD length, DWORD* read, void*) {
  if (read) *read = 0;
  if (!UsableFile(handle, GENERIC_READ)) return FALSE;
  DWORD total = 0;
  auto* out = static_cast<char*>(buffer);
  // One read may return less than asked, so the loop goes on until the buffer is full or the file
  // ends. Asking for 100 bytes with 30 left reads 30, then 0, and succeeds with a count of 30.
  while (total < length) {
    const ssize_t n = ::read(handle->fd, out + total, length - total);
    if (n < 0) {
      // A signal interrupted the call before any data moved, so it is tried again.
      if (errno == EINTR) continue;
      if (read) *read = total;
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    if (n == 0) break;  // end of file: a short count, not an error
    total += static_cast<DWORD>(n);
  }
  if (read) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD length, DWORD* written, void*) {
  if (written) *written = 0;
  if (!UsableFile(handle, GENERIC_WRITE)) return FALSE;
  DWORD total = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (total < length) {
    const ssize_t n = ::write(handle->fd, in + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the failure are still reported.
      if (written) *written = total;
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written) *written = total;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  if (!UsableFile(handle, 0)) return FALSE;
  int whence = SEEK_SET;
  off_t base = 0;
  if (method == FILE_CURRENT) {
    whence = SEEK_CUR;
    base = lseek(handle->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    whence = SEEK_END;
    struct stat st {};
    fstat(handle->fd, &st);
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // base serves only this test, which gives a seek before the start its own error code. In a
  // 10-byte file, -12 from FILE_END is refused, while -4 leads to position 6.
  if (distance.QuadPart < 0 && base < -distance.QuadPart) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  const off_t result = lseek(handle->fd, distance.QuadPart, whence);
  if (result < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = result;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceLow, LONG* distanceHigh, DWORD method) {
  LARGE_INTEGER distance;
  // With a high half, the low half is unsigned and the sign sits in the high one: low -1 with high
  // 0 moves forward by 4294967295. Without it, -1 is sign-extended and moves back one byte.
  if (distanceHigh) {
    distance.u.LowPart = static_cast<DWORD>(distanceLow);
    distance.u.HighPart = *distanceHigh;
  } else {
    distance.QuadPart = distanceLow;
  }
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handle, distance, &position, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = position.u.HighPart;
  SetLastError(ERROR_SUCCESS);  // lets a caller tell a low half of 0xFFFFFFFF from failure
  return position.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  if (!UsableFile(handle, 0)) return FALSE;
  struct stat st {};
  if (fstat(handle->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

// A size of 5368709120 bytes gives 1 in sizeHigh and returns 1073741824. The last error is cleared
// because a valid low half can equal INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE handle) {
  // Windows refuses to flush a handle that cannot write.
  if (!UsableFile(handle, GENERIC_WRITE)) return FALSE;
  if (fdatasync(handle->fd) != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

// The file ends at the current position: with the position at 100, a 200-byte file is cut and a
// 40-byte file grows with zeros. The position itself stays.
BOOL SetEndOfFile(HANDLE handle) {
  if (!UsableFile(handle, GENERIC_WRITE)) return FALSE;
  const off_t position = lseek(handle->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(handle->fd, position) != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  if (name == nullptr || unlink(name) != 0) {
    SetLastError(ErrorFromErrno(name ? errno : ENOENT, name));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  struct stat st {};
  // rename replaces an existing target without asking, so the refusal has to be made here.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && stat(to, &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (std::rename(from, to) != 0) {
    SetLastError(ErrorFromErrno(errno, from));
    return FALSE;
  }
  return TRUE;
}

// The name is looked up as it stands, so the result describes that one entry. The handle holds no
// descriptor and is to be given to FindClose.
HANDLE FindFirstFileA(LPCSTR name, WIN32_FIND_DATAA* data) {
  struct stat st {};
  if (name == nullptr || data == nullptr || stat(name, &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = WIN32_FIND_DATAA{};
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? 0x10 : FILE_ATTRIBUTE_NORMAL;
  data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  data->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size));
  const char* base = std::strrchr(name, '/');
  std::snprintf(data->cFileName, MAX_PATH, "%s", base ? base + 1 : name);
  auto* search = new WinFile;
  search->search = true;
  std::lock_guard lock(registryMutex);
  Registry().insert(search);
  return search;
}

BOOL FindClose(HANDLE search) {
  {
    std::lock_guard lock(registryMutex);
    // Membership is tested before search is read, and the erase comes after both, so an open file
    // passed by mistake stays registered.
    if (search == nullptr || search == INVALID_HANDLE_VALUE || !Registry().count(search) || !search->search) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    Registry().erase(search);
  }
  delete search;
  return TRUE;
}
