#include "runtime/windows/windows_files.h"

#include <windows.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace mbx {
namespace {

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// "C:" or "c:" at the start of `path`.
bool StartsWithDrive(std::wstring_view path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':'; }

// A full path taken apart: its root and the segments below it.
struct Parts {
  enum class Root { kDrive, kShare, kOther };
  Root root = Root::kDrive;
  std::wstring drive;          // kDrive: "C:"
  std::wstring server, share;  // kShare
  std::wstring other;          // kOther: a \\?\ root without a drive letter, as written
  bool verbatim = false;       // written in the \\?\ form, and given back in it
  std::vector<std::wstring> segments;
  bool trailing_separator = false;
};

// The segments of `text` between separators ("\" only where the text is verbatim).
std::vector<std::wstring_view> Split(std::wstring_view text, bool verbatim) {
  std::vector<std::wstring_view> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == L'\\' || (!verbatim && text[i] == L'/')) {
      if (i > start) segments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return segments;
}

// Adds the segments of `text` to `parts`, verbatim as they are, or read as a plain path is read.
void Append(Parts& parts, std::wstring_view text, bool verbatim) {
  const std::vector<std::wstring_view> segments = Split(text, verbatim);
  const bool ends_in_separator = !text.empty() && (text.back() == L'\\' || (!verbatim && text.back() == L'/'));
  if (!text.empty()) parts.trailing_separator = ends_in_separator && !segments.empty();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::wstring segment(segments[i]);
    if (!verbatim) {
      if (segment == L".") continue;
      if (segment == L"..") {
        if (!parts.segments.empty()) parts.segments.pop_back();
        continue;
      }
      if (i + 1 < segments.size() || ends_in_separator) {
        if (segment.back() == L'.') segment.pop_back();  // one trailing dot of an inner segment
      } else {
        while (!segment.empty() && (segment.back() == L'.' || segment.back() == L' ')) segment.pop_back();
        if (segment.empty()) {  // a last segment of dots and spaces only names the directory
          parts.trailing_separator = !parts.segments.empty();
          continue;
        }
      }
    }
    parts.segments.push_back(std::move(segment));
  }
}

// `path` taken apart when it is a full path: a drive's (C:\...), a share's (\\server\share...) or
// a \\?\ path. Anything else (a relative name, a \\.\ device path) is none.
std::optional<Parts> PartsOf(std::wstring_view path) {
  Parts parts;
  std::wstring_view rest;
  if (path.starts_with(kVerbatim)) {
    parts.verbatim = true;
    std::wstring_view after = path.substr(kVerbatim.size());
    if (path.starts_with(kVerbatimUnc)) {
      const std::vector<std::wstring_view> names = Split(path.substr(kVerbatimUnc.size()), true);
      if (names.size() < 2) return std::nullopt;
      parts.root = Parts::Root::kShare;
      parts.server = names[0];
      parts.share = names[1];
      rest = path.substr(kVerbatimUnc.size());
      rest = rest.substr(std::min(rest.size(), names[0].size() + 1 + names[1].size()));
    } else if (StartsWithDrive(after) && (after.size() == 2 || after[2] == L'\\')) {
      parts.drive = after.substr(0, 2);
      rest = after.substr(2);
    } else {
      const std::size_t end = std::min(after.find(L'\\'), after.size());
      if (end == 0) return std::nullopt;
      parts.root = Parts::Root::kOther;
      parts.other = path.substr(0, kVerbatim.size() + end);
      rest = after.substr(end);
    }
    Append(parts, rest, true);
    return parts;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    if (path.size() >= 3 && (path[2] == L'.' || path[2] == L'?')) return std::nullopt;  // a device path
    const std::vector<std::wstring_view> names = Split(path.substr(2), false);
    if (names.size() < 2) return std::nullopt;
    parts.root = Parts::Root::kShare;
    parts.server = names[0];
    parts.share = names[1];
    // What follows the share's name.
    std::size_t at = 2;
    for (int found = 0; found < 2; ++found) {
      while (at < path.size() && IsSeparator(path[at])) ++at;
      while (at < path.size() && !IsSeparator(path[at])) ++at;
    }
    Append(parts, path.substr(at), false);
    return parts;
  }
  if (StartsWithDrive(path) && path.size() >= 3 && IsSeparator(path[2])) {
    parts.drive = path.substr(0, 2);
    Append(parts, path.substr(2), false);
    return parts;
  }
  return std::nullopt;
}

std::wstring Joined(const Parts& parts) {
  std::wstring path;
  switch (parts.root) {
    case Parts::Root::kDrive:
      if (parts.verbatim) path = kVerbatim;
      path += parts.drive;
      break;
    case Parts::Root::kShare:
      path = parts.verbatim ? std::wstring(kVerbatimUnc) : L"\\\\";
      path += parts.server + L"\\" + parts.share;
      break;
    case Parts::Root::kOther: path = parts.other; break;
  }
  for (const std::wstring& segment : parts.segments) path += L"\\" + segment;
  // A root alone ends in its separator: "C:\", "\\server\share\".
  if (parts.trailing_separator || parts.segments.empty()) path += L'\\';
  return path;
}

}  // namespace

std::wstring FullPath(std::wstring_view directory, std::wstring_view name) {
  if (std::optional<Parts> parts = PartsOf(name)) return Joined(*parts);
  const bool device = name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]);
  std::optional<Parts> parts = PartsOf(directory);
  if (device || !parts) return std::wstring(name);
  if (StartsWithDrive(name)) {
    // Relative to a drive: to `directory` on it, to its root on any other.
    const bool same_drive = parts->root == Parts::Root::kDrive && UpperAscii(parts->drive[0]) == UpperAscii(name[0]);
    if (!same_drive) {
      parts = Parts{};
      parts->drive = name.substr(0, 2);
    }
    name.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name[0])) {
    parts->segments.clear();  // from the root of `directory`
  }
  parts->trailing_separator = false;
  Append(*parts, name, false);
  return Joined(*parts);
}

std::wstring ProcessDirectory() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring directory(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, directory.data());
  directory.resize(written < length ? written : 0);
  return directory;
}

std::wstring SystemPath(std::wstring_view full_path) {
  if (full_path.size() <= kLongestPlainPath || full_path.starts_with(kVerbatim)) return std::wstring(full_path);
  if (StartsWithDrive(full_path) && full_path.size() >= 3 && full_path[2] == L'\\') {
    return std::wstring(kVerbatim) + std::wstring(full_path);
  }
  if (full_path.size() >= 3 && full_path[0] == L'\\' && full_path[1] == L'\\' && full_path[2] != L'.' &&
      full_path[2] != L'?') {
    return std::wstring(kVerbatimUnc) + std::wstring(full_path.substr(2));
  }
  return std::wstring(full_path);
}

std::wstring WithoutVerbatimPrefix(std::wstring_view path) {
  std::wstring plain;
  if (path.starts_with(kVerbatimUnc)) {
    plain = L"\\\\";
    plain += path.substr(kVerbatimUnc.size());
  } else if (path.starts_with(kVerbatim) && path.size() >= kVerbatim.size() + 3 &&
             path[kVerbatim.size() + 1] == L':' && path[kVerbatim.size() + 2] == L'\\') {
    plain = path.substr(kVerbatim.size());  // a drive letter's path; \\?\Volume{...} stays as it is
  } else {
    return std::wstring(path);
  }
  if (plain.size() >= MAX_PATH) return std::wstring(path);
  // The Win32 rules applied to the plain form must leave it alone: they turn C:\x\NUL into the
  // device \\.\NUL and drop a name's trailing dots and spaces.
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(plain.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || plain != std::wstring_view(full, length)) return std::wstring(path);
  return plain;
}

bool IsSymbolicLinkTag(unsigned long tag) { return tag == IO_REPARSE_TAG_SYMLINK; }

int ErrnoForWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_MORE_FILES: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CANNOT_MAKE:
    case ERROR_DELETE_PENDING: return EACCES;
    // Another process holds the file in a way that excludes this use: its lock, never a bad name.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY: return EBUSY;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
  }
}

}  // namespace mbx
