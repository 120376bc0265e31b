// The open-file dialog answered from a queue.
#include <cstring>
#include <deque>
#include <filesystem>

#include "win/commdlg.h"

namespace {

// The queue is created on the first call, so it can be used even while other files' globals are
// being initialised.
std::deque<std::optional<std::string>>& Answers() {
  static std::deque<std::optional<std::string>> answers;
  return answers;
}

std::vector<OpenFileRequest>& Requests() {
  static std::vector<OpenFileRequest> requests;
  return requests;
}

// Describes the latest GetOpenFileNameA call, which resets it first; a cancel therefore reads as
// 0.
DWORD extendedError = 0;

std::vector<std::pair<std::string, std::string>> Filters(LPCSTR list) {
  std::vector<std::pair<std::string, std::string>> filters;
  // An empty name ends the list, and a null list gives no filters. The bytes "Text\0*.txt\0\0"
  // give the single pair (Text, *.txt); each + 1 steps over a terminator.
  while (list && *list) {
    std::string name = list;
    list += name.size() + 1;
    std::string pattern = list;
    list += pattern.size() + 1;
    filters.emplace_back(std::move(name), std::move(pattern));
  }
  return filters;
}

// Whether the dialog would accept the path under the request's flags.
bool Acceptable(const std::filesystem::path& path, DWORD flags) {
  // With an error code these checks do not throw; a path that cannot be examined counts as
  // missing.
  std::error_code ec;
  if ((flags & OFN_FILEMUSTEXIST) && !std::filesystem::is_regular_file(path, ec)) return false;
  if ((flags & OFN_PATHMUSTEXIST) && !std::filesystem::is_directory(path.parent_path(), ec)) return false;
  return true;
}

}  // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) {
  extendedError = 0;
  if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA) || ofn->lpstrFile == nullptr) {
    extendedError = 0xFFFF;  // CDERR_DIALOGFAILURE
    return FALSE;
  }
  OpenFileRequest request;
  request.owner = ofn->hwndOwner;
  request.filters = Filters(ofn->lpstrFilter);
  request.filterIndex = ofn->nFilterIndex;
  request.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  request.flags = ofn->Flags;
  request.bufferSize = ofn->nMaxFile;
  // Recorded before an answer is taken, so cancelled and failed calls are kept as well, but not
  // those rejected above.
  Requests().push_back(request);

  auto& answers = Answers();
  while (!answers.empty()) {
    const std::optional<std::string> answer = answers.front();
    answers.pop_front();
    if (!answer) return FALSE;  // cancel
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(*answer, ec).lexically_normal();
    if (ec || !Acceptable(path, ofn->Flags)) continue;  // the dialog refuses it and stays open
    const std::string full = path.string();
    // The terminator needs room too: a buffer of 260 holds a path of 259 characters at most.
    if (full.size() + 1 > ofn->nMaxFile) {
      extendedError = FNERR_BUFFERTOOSMALL;
      return FALSE;
    }
    std::memcpy(ofn->lpstrFile, full.c_str(), full.size() + 1);
    const size_t slash = full.find_last_of('/');
    ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = full.find_last_of('.');
    // For /maps/a.txt the name starts at offset 6 and the extension at 8. A dot that lies in a
    // folder's name is before nFileOffset and gives 0.
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
    return TRUE;
  }
  return FALSE;  // nothing left to answer: the user closes the dialog
}

DWORD CommDlgExtendedError() { return extendedError; }

void QueueOpenFileAnswer(std::optional<std::string> answer) { Answers().push_back(std::move(answer)); }
void ClearOpenFileAnswers() { Answers().clear(); }
const std::vector<OpenFileRequest>& OpenFileRequests() { return Requests(); }
void ClearOpenFileRequests() { Requests().clear(); }
