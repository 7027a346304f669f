// Paths and errors as the Windows halves of the platform layer hand them to the wide API and back.
// Internal to runtime/.
//
// The seam keeps the directory being treated as a full path of its own and builds every path
// from it: the working directory of a process is limited to MAX_PATH characters whatever the form
// of its path, while a full path in the \\?\ form may be as long as the system allows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbx {

// Plain paths longer than this go to the system in the \\?\ form: a plain path is limited to
// MAX_PATH (260) characters with its NUL, and a directory's to 12 fewer (room for an 8.3 name).
constexpr std::size_t kLongestPlainPath = 247;

// The full path of `name` looked up in `directory` (itself a full path), read as the system reads
// a plain path: "/" as "\", runs of separators as one, "." and ".." evaluated (never above the
// root: a drive's "C:\", a share's "\\server\share"), one trailing dot of every inner segment and
// all trailing dots and spaces of the last one dropped, and a trailing separator kept. A name that
// is itself full (C:\..., \\server\share\...) ignores `directory`; one from the root ("\x") takes
// the root of `directory`; one relative to a drive ("D:x") takes `directory` when that is on the
// drive and the drive's root otherwise. A \\?\ path is taken as it is written, and a relative name
// joined to it is read as above; a \\.\ device path is returned as it is.
std::wstring FullPath(std::wstring_view directory, std::wstring_view name);

// The process's working directory, as a full path.
std::wstring ProcessDirectory();

// A full path in the form the wide API takes: a plain path longer than kLongestPlainPath gets the
// \\?\ prefix (\\?\UNC\ for a share), which makes the system take it whole; anything else stays.
std::wstring SystemPath(std::wstring_view full_path);

// A path as GetFinalPathNameByHandleW gives it (\\?\C:\... or \\?\UNC\server\share\...), in the
// form that calls without long-path support accept: without \\?\ (and \\?\UNC\ as \\) when the rest
// is shorter than MAX_PATH and means the same without the prefix (no device name such as NUL, no
// name ending in a dot or a space, which only the prefix keeps); otherwise as it is.
std::wstring WithoutVerbatimPrefix(std::wstring_view path);

// Whether a reparse point with this tag is a link, to be seen and followed as a symbolic link is on
// POSIX: only a symbolic link's (IO_REPARSE_TAG_SYMLINK). A junction (a mount point) is a directory
// of its own; behind any other tag (a cloud placeholder not yet downloaded, a deduplicated file, an
// app execution alias) is a plain file whose data a filter of the system serves.
bool IsSymbolicLinkTag(unsigned long tag);

// A Win32 error code as the errno value the seam reports it by (EIO for any it does not know).
// Sharing and lock violations (another process has the file open in a way that excludes this
// use, or holds a byte-range lock on it) are EWOULDBLOCK, as a lock held elsewhere is on POSIX.
int ErrnoForWindowsError(unsigned long error);

}  // namespace mbx
