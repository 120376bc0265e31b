// The subset of the Windows API that the plug-in and its host call, over POSIX.
// Files keep Windows semantics (open dispositions, share modes checked between the
// handles of this process, last-error codes); modules are dlopen'ed images whose
// resource script is parsed at run time. Nothing here draws or talks to a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = unsigned long;
using BOOL = int;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using COLORREF = DWORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define WINAPI
#define CALLBACK
#define _T(x) x
#define MAX_PATH 260

// Marks a function that a module exports under its unmangled name.
#define WIN_EXPORT extern "C" __attribute__((visibility("default")))

struct WinFile;
using HANDLE = WinFile*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~uintptr_t(0)))

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// ---- error codes ----------------------------------------------------------------
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

DWORD GetLastError();
void SetLastError(DWORD code);

// ---- files ----------------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Opens or creates a file. A handle of this process that the new access or share
// mode conflicts with makes the call fail with ERROR_SHARING_VIOLATION, as on Windows.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
#define CreateFile CreateFileA
BOOL CloseHandle(HANDLE handle);
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD length, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD length, DWORD* written, void* overlapped);
// Moves the position by the 64-bit distance made of low and *high; returns the new
// position's low half (and its high half through high), or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE handle, LONG distanceLow, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size);
BOOL FlushFileBuffers(HANDLE handle);
BOOL SetEndOfFile(HANDLE handle);
BOOL DeleteFileA(LPCSTR name);
#define DeleteFile DeleteFileA
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
#define MoveFileEx MoveFileExA

struct FILETIME {
  DWORD dwLowDateTime = 0, dwHighDateTime = 0;
};
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  char cFileName[MAX_PATH] = {};
};
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
// A directory search for one name (no wildcards are expanded); FindClose ends it.
HANDLE FindFirstFileA(LPCSTR name, WIN32_FIND_DATAA* data);
#define FindFirstFile FindFirstFileA
BOOL FindClose(HANDLE search);

// ---- synchronisation --------------------------------------------------------------
// A recursive lock that spins spinCount times before it blocks, like a Windows
// critical section.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
  DWORD spinCount = 0;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);

// ---- modules and resources --------------------------------------------------------
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Loads a module, parses its embedded resource script and calls its DllMain with
// DLL_PROCESS_ATTACH; FreeLibrary calls it with DLL_PROCESS_DETACH and unloads.
HMODULE LoadLibraryA(LPCSTR path);
#define LoadLibrary LoadLibraryA
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, LPCSTR name);
// Copies string id of the module's string table into buffer (at most bufferMax - 1
// characters and a terminating zero); returns the characters copied, 0 when the
// module or the string is unknown.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
#define LoadString LoadStringA
