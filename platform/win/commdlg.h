// The open-file dialog, as a stand-in that a caller answers: each call takes the
// next answer queued with QueueOpenFileAnswer (a path, or a cancel) and behaves as
// the dialog would with that choice — a path is made absolute, a file or path that
// must exist and does not is refused and the next answer taken, and a path too long
// for the caller's buffer fails with FNERR_BUFFERTOOSMALL. With no answer queued the
// user cancels. Every call's request is kept for the caller to inspect.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/winuser.h"

struct OPENFILENAMEA {
  DWORD lStructSize = sizeof(OPENFILENAMEA);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCSTR lpstrFilter = nullptr;  // pairs of name and pattern, each ending in '\0', then '\0'
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;  // from 1
  LPSTR lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCSTR lpstrDefExt = nullptr;
};
using OPENFILENAME = OPENFILENAMEA;

constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with the chosen path in lpstrFile; FALSE on cancel or failure
// (CommDlgExtendedError tells which: 0 is a cancel).
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
#define GetOpenFileName GetOpenFileNameA
DWORD CommDlgExtendedError();

// ---- the stand-in's side ----------------------------------------------------------
// What one call asked for: its owner, filters as (name, pattern), chosen filter,
// initial folder, flags and buffer size.
struct OpenFileRequest {
  HWND owner = nullptr;
  std::vector<std::pair<std::string, std::string>> filters;
  DWORD filterIndex = 0;
  std::string initialDir;
  DWORD flags = 0;
  DWORD bufferSize = 0;
};
// A path, or std::nullopt for a cancel.
void QueueOpenFileAnswer(std::optional<std::string> answer);
void ClearOpenFileAnswers();
const std::vector<OpenFileRequest>& OpenFileRequests();
void ClearOpenFileRequests();
