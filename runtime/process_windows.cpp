// The Windows half of the process setup: no system dialog box stops a run (a drive without a disk fails as an error instead), and standard output
// writes bytes as they are. Arguments and paths go through the wide API, as UTF-8 to the caller.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/process.h"
#include "runtime/terminal.h"
#include "runtime/windows_console.h"
#include "runtime/windows_text.h"

namespace mbx {

void IgnoreOutputSignals() {
  SetErrorMode(SEM_FAILCRITICALERRORS);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

PathKind KindOfPath(const std::string& path, std::string* reason) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide) || wide.empty()) {
    *reason = std::strerror(EINVAL);
    return PathKind::kUnreachable;
  }
  // The attributes of what the name leads to: a link to a directory is a directory, as stat says.
  const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *reason = std::strerror(error == ERROR_ACCESS_DENIED ? EACCES
                            : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                              : EIO);
    return PathKind::kUnreachable;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

std::string AbsolutePath(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide) || wide.empty()) return path;
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return Utf8FromWide(full);
}

std::size_t LeafStart(const std::string& path) {
  const auto separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? 0 : separator + 1;
}

void PauseFor(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

void PauseAndWaitForKey() {
  Sleep(200);
  WaitForKey(kStandardInput);
}

}  // namespace mbx
