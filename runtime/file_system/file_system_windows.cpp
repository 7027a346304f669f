// The Windows half of the file system seam: the wide API on handles kept behind small integer
// descriptors, and Win32 errors translated into the -errno values the seam speaks, so that the one
// table in file_system.cpp gives the catalogue numbers.
//
// What differs from POSIX, and how the seam keeps the callers' view the same:
//  - The lock is the share mode. LockExclusive reopens the file for reading and writing with
//    FILE_SHARE_READ only, so no other process can open it for writing (its open fails with a
//    sharing violation, 70) while this run holds it; a second run's LockExclusive fails the same
//    way, and reports it as flock does (EWOULDBLOCK), so that a run can wait for it. A later Open of the same file for writing by this process gets a duplicate of that
//    handle, since a fresh open would be refused by the lock's own share mode. A read-only file
//    is held for reading only, still with FILE_SHARE_READ; the caller then finds it has no write
//    permission (75) before anything changes. LockShared (a check's lock) reopens the file for
//    reading with FILE_SHARE_READ: other readers and checks are let in, a writer or a run is
//    refused, and a check meets a run's lock (which writes) as a sharing violation too, so both
//    sides get 70 as with flock. A writing Open of a file this process holds so gets a duplicate
//    of the reading handle: its permissions are checked, and nothing can be written through it.
//  - Permission bits: the read-only attribute is the only one; a file without it shows 0666,
//    with it 0444, and ChangeMode sets or clears it from the owner's write bit. Owners do not
//    exist here: ChangeOwner does nothing and the program never runs as root.
//  - A rename replaces its target (MoveFileExW) and flushes the renamed file; a directory cannot
//    be synced. A removal first moves the file to a unique hidden name, so that the name is free
//    at once even while another process holds the file open.
//  - Names are looked up in a working directory of the seam's own (EnterDirectory), and every
//    path goes to the system as a full path, in the \\?\ form when it is long (windows_files.h).
//  - Hidden and system files are not listed: they are not the user's mail.
//  - Only a symbolic-link reparse point (IO_REPARSE_TAG_SYMLINK) is a link. A junction is a
//    plain directory, and a file behind any other reparse point (a cloud placeholder, a
//    deduplicated or compressed file) a plain file, whose data a filter of the system serves.
#include <windows.h>

#include <cerrno>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/file_system/file_system.h"
#include "runtime/windows/windows_files.h"
#include "runtime/windows/windows_text.h"

namespace mbx {
namespace {

int LastError() { return -ErrnoForWindowsError(GetLastError()); }

// A lock refused because another process holds the file in a way that excludes it reads as
// flock's refusal.
int LockError() {
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? -EWOULDBLOCK : -ErrnoForWindowsError(error);
}

struct Descriptor {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;           // as opened, as the system path (full)
  std::int64_t position = 0;   // where Append writes next
  bool writable = false;
  bool locked = false;         // this handle is the lock (share mode FILE_SHARE_READ)
  bool shared = false;         // a lock that reads only (LockShared)
};

constexpr int kFirstDescriptor = 3;  // 0..2 name the standard streams elsewhere
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ull;
constexpr DWORD kLargestTransfer = 1u << 30;

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::int64_t UnixNanoseconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpochIn100ns)) * 100;
}

// Whether a handle opened with FILE_FLAG_OPEN_REPARSE_POINT is on a symbolic link: 1 or 0, or
// -errno when the system cannot tell.
int IsSymbolicLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return LastError();
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSymbolicLinkTag(tag.ReparseTag) ? 1 : 0;
}

// The status of an open handle. With `opened_as_link`, the handle was opened on a name itself
// (FILE_FLAG_OPEN_REPARSE_POINT), and a symbolic link shows as one.
int StatusOfHandle(HANDLE handle, bool opened_as_link, FileStatus* status) {
  *status = FileStatus{};
  const DWORD kind = GetFileType(handle);
  if (kind == FILE_TYPE_CHAR || kind == FILE_TYPE_PIPE) {
    status->type = kind == FILE_TYPE_CHAR ? FileType::kCharacterDevice : FileType::kFifo;
    status->mode = 0666;
    return 0;
  }
  if (kind != FILE_TYPE_DISK) {
    if (GetLastError() != NO_ERROR) return LastError();
    status->type = FileType::kOther;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastError();
  const DWORD attributes = info.dwFileAttributes;
  int link = 0;
  if (opened_as_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    link = IsSymbolicLink(handle);
    if (link < 0) return link;
  }
  if (link) {
    status->type = FileType::kSymbolicLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status->type = FileType::kDirectory;
  } else {
    status->type = FileType::kRegular;
  }
  status->is_directory = status->type == FileType::kDirectory;
  status->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status->mode = (status->is_directory ? 0777u : 0666u) & (read_only ? 0555u : 0777u);
  status->device = info.dwVolumeSerialNumber;
  status->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status->modified_ns = UnixNanoseconds(info.ftLastWriteTime);
  status->links = info.nNumberOfLinks;
  return 0;
}

class WindowsFileSystem : public FileSystem {
 public:
  int Open(const std::string& path, int flags, unsigned mode) override {
    std::wstring wide;
    if (!SystemPathOf(path, &wide)) return -EINVAL;
    const bool write = (flags & kOpenReadWrite) != 0;
    if (write) {
      const int duplicate = DuplicateLock(wide);
      if (duplicate != 0) return duplicate;
    }
    DWORD disposition = OPEN_EXISTING;
    if (flags & kOpenCreate) disposition = (flags & kOpenExclusive) ? CREATE_NEW : OPEN_ALWAYS;
    DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;  // lets a directory open, as it does on POSIX
    if (flags & kOpenNoFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    attributes |= (mode & 0200) || !(flags & kOpenCreate) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // Attributes may be written through every handle, as fchmod works on any descriptor; where
    // even that is refused, the handle does without.
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0) | FILE_WRITE_ATTRIBUTES;
    HANDLE handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
    const bool created = disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && handle != INVALID_HANDLE_VALUE &&
                                                       GetLastError() != ERROR_ALREADY_EXISTS);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED && !write) {
      access &= ~static_cast<DWORD>(FILE_WRITE_ATTRIBUTES);
      handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
      if ((flags & kOpenNoFollow) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const int rc = FollowUnlessLink(wide, access, attributes, &handle, &info);
        if (rc < 0) return rc;
      }
      // Windows refuses to write a read-only file to every user; Wine run as root would not, so
      // the attribute is checked here too. A file this open has just made read-only is writable
      // through it, as on POSIX.
      if (write && !created && ReadOnly(info)) {
        CloseHandle(handle);
        return -EACCES;
      }
    }
    if ((flags & kOpenDirectory) && !IsDirectory(handle)) {
      CloseHandle(handle);
      return -ENOTDIR;
    }
    Descriptor descriptor;
    descriptor.handle = handle;
    descriptor.path = wide;
    descriptor.writable = write;
    return Add(std::move(descriptor));
  }

  long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (!ReadFile(handle, buffer, Transfer(size), &done, &at)) {
      return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
    }
    return static_cast<long>(done);
  }

  long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (!WriteFile(handle, buffer, Transfer(size), &done, &at)) return LastError();
    return static_cast<long>(done);
  }

  // Windows has no copy of a range between two open files (CopyFile copies whole files by name):
  // CopyAll copies through memory.
  long CopyRange(int, std::int64_t, int, std::int64_t, std::size_t) override { return -ENOSYS; }

  // Writes at the descriptor's own position, which ReadAt and WriteAt leave alone (as pread and
  // pwrite leave the file offset on POSIX).
  long Append(int fd, const void* buffer, std::size_t size) override {
    std::int64_t position;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Descriptor* descriptor = Find(fd);
      if (!descriptor) return -EBADF;
      position = descriptor->position;
    }
    const long written = WriteAt(fd, buffer, size, position);
    if (written > 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      if (Descriptor* descriptor = Find(fd)) descriptor->position = position + written;
    }
    return written;
  }

  int Truncate(int fd, std::int64_t size) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) return LastError();
    return 0;
  }

  int Reserve(int fd, std::int64_t offset, std::int64_t length) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) return 0;
    if (standard.AllocationSize.QuadPart >= offset + length) return 0;
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = offset + length;
    if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) return 0;
    // Only a full disk is worth stopping for; elsewhere the writes find out for themselves.
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? -ENOSPC : 0;
  }

  // Opening never waits on Windows: there is nothing to clear.
  int ClearNonBlocking(int fd) override { return HandleOf(fd) == INVALID_HANDLE_VALUE ? -EBADF : 0; }

  int Status(int fd, FileStatus* status) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    return StatusOfHandle(handle, false, status);
  }

  int PathStatus(const std::string& path, FileStatus* status) override {
    std::wstring wide;
    if (!SystemPathOf(path, &wide)) return -EINVAL;
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // A name that cannot be opened even for its attributes (a file another process holds
      // without sharing) still has them in its directory entry; a missing name fails here too.
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return LastError();
      // So is its reparse tag; where the entry cannot be found either (a drive's root), it is
      // no link.
      bool link = false;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW entry;
        const HANDLE find =
            FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (find != INVALID_HANDLE_VALUE) {
          link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSymbolicLinkTag(entry.dwReserved0);
          FindClose(find);
        }
      }
      *status = FileStatus{};
      status->type = link                                                  ? FileType::kSymbolicLink
                     : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kDirectory
                                                                          : FileType::kRegular;
      status->is_directory = status->type == FileType::kDirectory;
      status->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      status->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
      status->modified_ns = UnixNanoseconds(data.ftLastWriteTime);
      return 0;
    }
    const int rc = StatusOfHandle(handle, true, status);
    CloseHandle(handle);
    return rc;
  }

  int Sync(int fd) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    if (FlushFileBuffers(handle)) return 0;
    // A handle that cannot write has nothing of its own to flush (fsync succeeds there too).
    return GetLastError() == ERROR_ACCESS_DENIED && !Writable(fd) ? 0 : LastError();
  }

  void StartWriteback(int, std::int64_t, std::int64_t) override {}

  int Close(int fd) override {
    Descriptor descriptor;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Descriptor* found = Find(fd);
      if (!found) return -EBADF;
      descriptor = std::move(*found);
      *found = Descriptor{};
    }
    return CloseHandle(descriptor.handle) ? 0 : LastError();
  }

  // The view keeps the section alive once its handle is closed. While it exists, no one can cut
  // the file (SetEndOfFile fails), which the program's own cut of the mail file waits for.
  int Map(int fd, std::size_t size, FileMapping* mapping) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    if (size == 0) return -EINVAL;
    const HANDLE section = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!section) return LastError();
    void* const view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
    const int rc = view ? 0 : LastError();
    CloseHandle(section);
    if (rc < 0) return rc;
    *mapping = FileMapping{static_cast<const char*>(view), size, view};
    return 0;
  }

  void Unmap(const FileMapping& mapping) override {
    if (mapping.handle) UnmapViewOfFile(mapping.handle);
  }

  int LockExclusive(int fd) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    if (descriptor->locked) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    bool writable = !GetFileInformationByHandle(descriptor->handle, &info) || !ReadOnly(info);
    HANDLE lock = writable ? ReOpenFile(descriptor->handle, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0)
                           : INVALID_HANDLE_VALUE;
    if (!writable || (lock == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)) {
      writable = false;  // a read-only file: held for reading, still excluding every writer
      lock = ReOpenFile(descriptor->handle, GENERIC_READ, FILE_SHARE_READ, 0);
    }
    if (lock == INVALID_HANDLE_VALUE) return LockError();
    CloseHandle(descriptor->handle);
    descriptor->handle = lock;
    descriptor->writable = writable;
    descriptor->locked = true;
    return 0;
  }

  int LockShared(int fd) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    if (descriptor->locked) return 0;
    const HANDLE lock = ReOpenFile(descriptor->handle, GENERIC_READ, FILE_SHARE_READ, 0);
    if (lock == INVALID_HANDLE_VALUE) return LockError();
    CloseHandle(descriptor->handle);
    descriptor->handle = lock;
    descriptor->writable = false;
    descriptor->locked = true;
    descriptor->shared = true;
    return 0;
  }

  // The seam's own working directory: chdir's counterpart without SetCurrentDirectoryW, which
  // stays limited to MAX_PATH characters whatever the form of the path. The process's working
  // directory is left as it is; until this is called, the seam looks names up there.
  int EnterDirectory(const std::string& directory) override {
    std::wstring wide;
    if (!WideFromUtf8(directory, &wide) || wide.empty()) return -EINVAL;
    const std::wstring full = FullPath(ProcessDirectory(), wide);
    // Where the name leads (through links, as chdir follows them) must be a directory.
    const HANDLE handle = CreateFileW(SystemPath(full).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    const bool is_directory = IsDirectory(handle);
    CloseHandle(handle);
    if (!is_directory) return -ENOTDIR;
    std::lock_guard<std::mutex> hold(mutex_);
    directory_ = full;
    return 0;
  }

  int ChangeMode(int fd, unsigned mode) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
    DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    if ((mode & 0200) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == basic.FileAttributes) return 0;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    FILE_BASIC_INFO change{};  // zero times: left as they are
    change.FileAttributes = attributes;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change)) return LastError();
    return 0;
  }

  int ChangeOwner(int fd, unsigned, unsigned) override { return HandleOf(fd) == INVALID_HANDLE_VALUE ? -EBADF : 0; }

  // A removed name is free at once, as on POSIX. Windows keeps the name of a file that another
  // process holds open (allowing its removal) until that process closes it, and refuses to make a
  // file anew under it meanwhile (on FAT, on network shares, and on NTFS before Windows 10 1809);
  // so the file first takes a unique hidden name beside it, and that name is removed instead.
  int Remove(const std::string& path) override {
    std::wstring full;
    if (!FullPathOf(path, &full)) return -EINVAL;
    const std::wstring wide = SystemPath(full);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
    // Of `kept`, what SetFileAttributesW sets (compressed, sparse and the like stay as they are);
    // none of them is FILE_ATTRIBUTE_NORMAL.
    const auto settable = [](DWORD kept) {
      kept &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      return kept != 0 ? kept : static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    };
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const std::wstring aside = SystemPath(AsideName(full));
      if (MoveFileExW(wide.c_str(), aside.c_str(), 0)) {
        // Not listed while it waits for the other process; not read-only, which would refuse
        // the removal (POSIX removes a name whatever its file's permission bits).
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link || (attributes & kReadOnly)) {
          SetFileAttributesW(aside.c_str(), settable((attributes | (link ? 0 : FILE_ATTRIBUTE_HIDDEN)) & ~kReadOnly));
        }
        if (DeleteFileW(aside.c_str())) return 0;
        const int error = LastError();
        SetFileAttributesW(aside.c_str(), settable(attributes));
        MoveFileExW(aside.c_str(), wide.c_str(), 0);
        return error;
      }
    }
    // The name could not be moved (another process holds the file without allowing it, or it is
    // a directory): the removal tells why.
    if (DeleteFileW(wide.c_str())) return 0;
    const int error = LastError();
    if (error != -EACCES || (attributes & (kReadOnly | FILE_ATTRIBUTE_DIRECTORY)) != kReadOnly) return error;
    if (!SetFileAttributesW(wide.c_str(), settable(attributes & ~kReadOnly))) return error;
    if (DeleteFileW(wide.c_str())) return 0;
    const int again = LastError();
    SetFileAttributesW(wide.c_str(), settable(attributes));
    return again;
  }

  // Replaces the target. NTFS journals the rename; flushing the renamed file's handle then makes
  // it write its log up to the rename (and the file's data and metadata), before anything that
  // relies on the new name follows. A file that cannot be opened for writing (read-only) is
  // renamed without that flush.
  int Rename(const std::string& from, const std::string& to) override {
    std::wstring wide_from, wide_to;
    if (!SystemPathOf(from, &wide_from) || !SystemPathOf(to, &wide_to)) return -EINVAL;
    if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return LastError();
    }
    const HANDLE renamed = CreateFileW(wide_to.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (renamed == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED ? 0 : LastError();
    const int rc = FlushFileBuffers(renamed) ? 0 : LastError();
    CloseHandle(renamed);
    return rc;
  }

  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    std::wstring full;
    if (!FullPathOf(directory.empty() ? "." : directory, &full)) return -EINVAL;
    if (full.back() != L'\\') full += L'\\';
    const std::wstring pattern = SystemPath(full + L'*');
    WIN32_FIND_DATAW entry;
    const HANDLE find =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    names->clear();
    if (find == INVALID_HANDLE_VALUE) {
      // Only a directory without a single entry (not even . and ..) answers "no file".
      return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    }
    do {
      const std::wstring_view name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
      names->push_back(Utf8FromWide(name));
    } while (FindNextFileW(find, &entry));
    const DWORD error = GetLastError();
    FindClose(find);
    return error == ERROR_NO_MORE_FILES ? 0 : -ErrnoForWindowsError(error);
  }

  // A directory cannot be synced on Windows; Rename flushes the renamed file in its place.
  int SyncDirectory(const std::string&) override { return 0; }

  int MakeDirectory(const std::string& path, unsigned) override {
    std::wstring wide;
    if (!SystemPathOf(path, &wide)) return -EINVAL;
    return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : LastError();
  }

  int RemoveEmptyDirectory(const std::string& path) override {
    std::wstring wide;
    if (!SystemPathOf(path, &wide)) return -EINVAL;
    return RemoveDirectoryW(wide.c_str()) ? 0 : LastError();
  }

  // FILETIME counts 100-nanosecond intervals from 1601-01-01 00:00:00 UTC.
  int SetModifiedTime(int fd, std::int64_t seconds) override {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return -EBADF;
    constexpr std::int64_t kSeconds1601To1970 = 11644473600;
    const auto intervals = static_cast<std::uint64_t>((seconds + kSeconds1601To1970) * 10000000);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(intervals & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(intervals >> 32);
    return SetFileTime(handle, nullptr, &time, &time) ? 0 : LastError();
  }

  // The system follows every link on the way (junctions too: they name the same directory). A
  // handle for attributes alone takes part in no sharing check: a run's lock never refuses it.
  int ResolveLinks(const std::string& path, std::string* resolved) override {
    std::wstring wide;
    if (!SystemPathOf(path, &wide)) return -EINVAL;
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length;
    for (;;) {
      length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      // Too small a buffer gives the size needed, its terminating NUL included.
      if (length == 0 || length < final_path.size()) break;
      final_path.resize(length);
    }
    const int error = length == 0 ? LastError() : 0;
    CloseHandle(handle);
    if (error != 0) return error;
    final_path.resize(length);
    const std::wstring plain = WithoutVerbatimPrefix(final_path);
    // A name that UTF-8 cannot hold (an unpaired surrogate) would come back as another name.
    std::string utf8 = Utf8FromWide(plain);
    std::wstring again;
    if (!WideFromUtf8(utf8, &again) || again != plain) return -EINVAL;
    *resolved = std::move(utf8);
    return 0;
  }

  bool RunningAsRoot() override { return false; }

 private:
  // The directory that relative names are looked up in.
  std::wstring Directory() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!directory_.empty()) return directory_;
    }
    return ProcessDirectory();
  }

  // `path` (UTF-8, not empty) as a full path; false for a name the wide API cannot take.
  bool FullPathOf(const std::string& path, std::wstring* full) {
    std::wstring wide;
    if (!WideFromUtf8(path, &wide) || wide.empty()) return false;
    *full = FullPath(Directory(), wide);
    return true;
  }

  // `path` as the wide API takes it: full, in the \\?\ form when long.
  bool SystemPathOf(const std::string& path, std::wstring* system) {
    std::wstring full;
    if (!FullPathOf(path, &full)) return false;
    *system = SystemPath(full);
    return true;
  }

  // A name beside the file at `full` that no other file has: this process's and a counter's.
  std::wstring AsideName(const std::wstring& full) {
    const std::size_t slash = full.rfind(L'\\');
    const std::wstring leaf = full.substr(slash + 1);
    const unsigned long serial = ++aside_serial_;
    return full.substr(0, slash + 1) + L"~" + leaf + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(serial) + L".removed";
  }

  static OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
  }

  static DWORD Transfer(std::size_t size) {
    return size > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(size);
  }

  static bool ReadOnly(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY;
  }

  // `*handle` is a name opened as itself (kOpenNoFollow) that is a reparse point. A symbolic link
  // is -ELOOP. A junction stays as it is: opened so, it is the directory itself. A file behind
  // another kind of reparse point is opened once more, following it: its filter serves its data
  // only so (opened as itself it may read as the bare placeholder), and that must be the same
  // file, or the name changed in between (-ELOOP, as it now leads elsewhere). On failure
  // `*handle` is closed.
  static int FollowUnlessLink(const std::wstring& wide, DWORD access, DWORD attributes, HANDLE* handle,
                              BY_HANDLE_FILE_INFORMATION* info) {
    const int link = IsSymbolicLink(*handle);
    if (link != 0) {
      CloseHandle(*handle);
      return link < 0 ? link : -ELOOP;
    }
    if (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    const HANDLE followed = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                        attributes & ~static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (followed == INVALID_HANDLE_VALUE) {
      const int error = LastError();
      CloseHandle(*handle);
      return error;
    }
    BY_HANDLE_FILE_INFORMATION same;
    const bool ok = GetFileInformationByHandle(followed, &same);
    const int error = ok ? 0 : LastError();
    CloseHandle(*handle);
    if (!ok || same.dwVolumeSerialNumber != info->dwVolumeSerialNumber ||
        same.nFileIndexHigh != info->nFileIndexHigh || same.nFileIndexLow != info->nFileIndexLow) {
      CloseHandle(followed);
      return ok ? -ELOOP : error;
    }
    *handle = followed;
    *info = same;
    return 0;
  }

  static bool IsDirectory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  Descriptor* Find(int fd) {
    const long index = static_cast<long>(fd) - kFirstDescriptor;
    if (index < 0 || static_cast<std::size_t>(index) >= descriptors_.size()) return nullptr;
    Descriptor& descriptor = descriptors_[static_cast<std::size_t>(index)];
    return descriptor.handle == INVALID_HANDLE_VALUE ? nullptr : &descriptor;
  }

  HANDLE HandleOf(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    Descriptor* descriptor = Find(fd);
    return descriptor ? descriptor->handle : INVALID_HANDLE_VALUE;
  }

  bool Writable(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    Descriptor* descriptor = Find(fd);
    return descriptor && descriptor->writable;
  }

  int Add(Descriptor descriptor) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t index = 0;
    while (index < descriptors_.size() && descriptors_[index].handle != INVALID_HANDLE_VALUE) ++index;
    if (index + kFirstDescriptor > static_cast<std::size_t>(INT_MAX)) {
      CloseHandle(descriptor.handle);
      return -EMFILE;
    }
    if (index == descriptors_.size()) descriptors_.emplace_back();
    descriptors_[index] = std::move(descriptor);
    return static_cast<int>(index) + kFirstDescriptor;
  }

  // A writing open of a file this process holds as its lock: the lock's own share mode would
  // refuse a new handle, so the lock's handle is duplicated. 0 when there is no such lock.
  // A shared lock's handle only reads: the duplicate answers as a writing open would (a read-only
  // file refuses it), and writes through it fail.
  int DuplicateLock(const std::wstring& absolute) {
    HANDLE lock = INVALID_HANDLE_VALUE;
    bool shared = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (const Descriptor& descriptor : descriptors_) {
        if (descriptor.handle != INVALID_HANDLE_VALUE && descriptor.locked &&
            (descriptor.writable || descriptor.shared) && SamePath(descriptor.path, absolute)) {
          lock = descriptor.handle;
          shared = descriptor.shared;
          break;
        }
      }
    }
    if (lock == INVALID_HANDLE_VALUE) return 0;
    if (shared) {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(lock, &info) && ReadOnly(info)) return -EACCES;
    }
    HANDLE duplicate;
    if (!DuplicateHandle(GetCurrentProcess(), lock, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return LastError();
    }
    Descriptor descriptor;
    descriptor.handle = duplicate;
    descriptor.path = absolute;
    descriptor.writable = !shared;
    return Add(std::move(descriptor));
  }

  std::mutex mutex_;
  std::vector<Descriptor> descriptors_;
  std::wstring directory_;  // set by EnterDirectory; until then the process's
  std::atomic<unsigned long> aside_serial_{0};
};

}  // namespace

FileSystem& RealFileSystem() {
  static WindowsFileSystem file_system;
  return file_system;
}

std::string SystemReason(int error) {
  // The seam's EWOULDBLOCK stands for a sharing or lock violation here (ErrnoForWindowsError).
  if (error == EWOULDBLOCK) return "another process has it open or locked (a sharing or lock violation)";
  return std::strerror(error);
}

const bool kColonInNames = false;

std::size_t LeafStart(const std::string& path) {
  const auto separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? 0 : separator + 1;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t leaf = LeafStart(path);
  if (leaf == 0) return ".";
  // A root ("\", "C:\") or a drive's current directory ("C:") keeps its separator.
  const bool root = leaf == 1 || path[leaf - 1] == ':' || path[leaf - 2] == ':';
  return root ? path.substr(0, leaf) : path.substr(0, leaf - 1);
}

std::string WithPathSeparator(std::string directory) {
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/' && directory.back() != ':') {
    directory += '\\';
  }
  return directory;
}

}  // namespace mbx
