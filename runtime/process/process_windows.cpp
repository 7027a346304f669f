// The Windows half of the process setup: no system dialog box stops a run (a drive without a disk fails as an error instead), and standard output
// writes bytes as they are. Arguments and paths go through the wide API, as UTF-8 to the caller.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/file_system/file_system.h"
#include "runtime/process/process.h"
#include "runtime/windows/windows_console.h"
#include "runtime/windows/windows_files.h"
#include "runtime/windows/windows_text.h"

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

namespace {

// Why a folder argument cannot be used, in words for its Windows error.
std::string FolderReason(const std::string& path, DWORD error) {
  // CommandLineToArgvW takes the backslash of "C:\my box\" (as "%~dp0" gives it in a batch file)
  // as escaping the closing quote, which stays in the argument.
  if (path.find('"') != std::string::npos) {
    return "a folder name cannot hold '\"'; in \"C:\\my box\\\" the backslash before the closing "
           "quote keeps the quote in the argument: leave that backslash out or double it";
  }
  switch (error) {
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return "not a valid name on Windows (no name may hold < > : \" | ? * or end in a space or a dot)";
    case ERROR_NOT_READY: return "the drive is not ready (no disk in it?)";
    case ERROR_INVALID_DRIVE: return "no such drive";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "the network path was not found";
    default: {
      const int number = ErrnoForWindowsError(error);
      if (number == EIO) return SystemReason(number) + " (Windows error " + std::to_string(error) + ")";
      return SystemReason(number);
    }
  }
}

}  // namespace

PathKind KindOfPath(const std::string& path, std::string* reason) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide) || wide.empty()) {
    *reason = SystemReason(EINVAL);
    return PathKind::kUnreachable;
  }
  // The attributes of what the name leads to: a link to a directory is a directory, as stat says.
  const HANDLE handle = CreateFileW(SystemPath(FullPath(ProcessDirectory(), wide)).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = FolderReason(path, GetLastError());
    return PathKind::kUnreachable;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD error = known ? 0 : GetLastError();
  CloseHandle(handle);
  if (!known) {
    *reason = FolderReason(path, error);
    return PathKind::kUnreachable;
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
}

// The full path, without the \\?\ prefix: the file system seam adds it where a path needs it.
std::string AbsolutePath(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide) || wide.empty()) return path;
  return Utf8FromWide(FullPath(ProcessDirectory(), wide));
}

void PauseFor(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace mbx
