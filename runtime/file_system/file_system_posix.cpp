// The POSIX half of the file system seam.
#include "runtime/file_system/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mbx {
namespace {

// Has to take the system call's value before anything else can change errno. Counts and
// descriptors pass through unchanged, while -1 with errno ENOENT becomes -ENOENT.
long Result(long value) { return value < 0 ? -errno : value; }

// kOpenRead is 0 and cannot be tested as a bit, so the absence of kOpenReadWrite means read-only.
// kOpenNoAccessTime is not translated here: Open adds O_NOATIME itself, because it may have to try
// again without it.
int SystemFlags(int flags) {
  int system = (flags & kOpenReadWrite) ? O_RDWR : O_RDONLY;
  if (flags & kOpenCreate) system |= O_CREAT;
  if (flags & kOpenExclusive) system |= O_EXCL;
  if (flags & kOpenNoFollow) system |= O_NOFOLLOW;
  if (flags & kOpenNonBlocking) system |= O_NONBLOCK;
  if (flags & kOpenDirectory) system |= O_DIRECTORY;
  return system;
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymbolicLink;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  return FileType::kOther;
}

void Fill(const struct stat& st, FileStatus* status) {
  status->type = TypeOf(st.st_mode);
  status->is_directory = S_ISDIR(st.st_mode);
  status->links = st.st_nlink;
  status->size = static_cast<std::uint64_t>(st.st_size);
  // The mask drops the file type bits that st_mode also carries: 0100644 becomes 0644.
  status->mode = st.st_mode & 07777;
  status->device = st.st_dev;
  status->inode = st.st_ino;
#if defined(MBX_HAVE_ST_MTIM)
  const struct timespec& modified = st.st_mtim;
#else
  const struct timespec& modified = st.st_mtimespec;
#endif
  // Widened before multiplying, so that the product is computed in 64 bits. The nanoseconds count
  // forward even before 1970: tv_sec -1 with tv_nsec 500000000 gives -500000000.
  status->modified_ns = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
  status->owner = st.st_uid;
  status->group = st.st_gid;
}

// A lock that never waits.
int Lock(int fd, int kind) {
  int rc;
  do {
    // LOCK_NB turns a conflicting lock into EWOULDBLOCK, which leaves the loop at once; only an
    // interruption by a signal is tried again. The lock belongs to the open file, not to the
    // process, so a second open of the same file here conflicts with it too.
    rc = ::flock(fd, kind | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return static_cast<int>(Result(rc));
}

// A relative path is looked up in `directory`, an absolute one ignores it. O_CLOEXEC keeps the
// descriptor from leaking into a program started later, and `mode` matters only when a file is
// created, less the umask.
int OpenWith(int directory, const std::string& path, int system_flags, unsigned mode) {
  int fd;
  do {
    fd = ::openat(directory, path.c_str(), system_flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(Result(fd));
}

// Opening a directory only to look names up in it needs no right to list it, as chdir needs none.
#if defined(O_PATH)
constexpr int kLookUpOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int kLookUpOnly = O_SEARCH;
#else
// Here the open does need read permission on the directory.
constexpr int kLookUpOnly = O_RDONLY;
#endif

std::string ProcessDirectory() {
  char* here = ::getcwd(nullptr, 0);
  // Without a known working directory the path stays relative to it.
  if (!here) return ".";
  std::string path = here;
  ::free(here);
  return path;
}

// Descriptors are the system's own, so calls on an fd use no state of this class. Relative names
// go through the *at() calls with directory_, which EnterDirectory replaces without a lock: it
// must not run while another thread is looking up names.
class PosixFileSystem : public FileSystem {
 public:
  ~PosixFileSystem() override {
    // AT_FDCWD is a marker for the process's working directory, not an open descriptor to close.
    if (directory_ != AT_FDCWD) ::close(directory_);
  }

  int Open(const std::string& path, int flags, unsigned mode) override {
#if defined(O_NOATIME)
    if (flags & kOpenNoAccessTime) {
      const int fd = OpenWith(directory_, path, SystemFlags(flags) | O_NOATIME, mode);
      // Only the file's owner (or root) may ask for it; anyone else reads it the usual way.
      if (fd != -EPERM) return fd;
    }
#endif
    return OpenWith(directory_, path, SystemFlags(flags), mode);
  }
  // pread leaves the file's own offset alone, so reads do not disturb Append. The count may be
  // less than `size`, and 0 means the end of the file. An interrupted call is repeated only when
  // it moved no bytes.
  long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    long n;
    do {
      n = ::pread(fd, buffer, size, offset);
    } while (n < 0 && errno == EINTR);
    return Result(n);
  }
  // May write fewer bytes than asked; the caller goes on from `offset` plus the count returned.
  long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    long n;
    do {
      n = ::pwrite(fd, buffer, size, offset);
    } while (n < 0 && errno == EINTR);
    return Result(n);
  }
  // Writes at the descriptor's current offset, which starts at 0 even in a file that already has
  // data, since Open never sets O_APPEND. ReadAt, WriteAt and Truncate do not move that offset.
  long Append(int fd, const void* buffer, std::size_t size) override {
    long n;
    do {
      n = ::write(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return Result(n);
  }
  long CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset, std::size_t size) override {
#if defined(MBX_HAVE_COPY_FILE_RANGE)
    // The system advances these copies instead of the descriptors' own offsets, so the caller has
    // to add the returned count to both offsets itself.
    off_t in = from_offset, out = to_offset;
    long n;
    do {
      n = ::copy_file_range(from, &in, to, &out, size, 0);
    } while (n < 0 && errno == EINTR);
    return Result(n);
#else
    (void)from, (void)from_offset, (void)to, (void)to_offset, (void)size;
    return -ENOSYS;
#endif
  }
  int Truncate(int fd, std::int64_t size) override {
    return static_cast<int>(Result(::ftruncate(fd, size)));
  }
  int Reserve(int fd, std::int64_t offset, std::int64_t length) override {
#if defined(FALLOC_FL_KEEP_SIZE)
    int rc;
    do {
      // FALLOC_FL_KEEP_SIZE lets the reservation reach past the end: reserving 4096 bytes at
      // offset 0 of an empty file leaves its size 0.
      rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
    } while (rc != 0 && errno == EINTR);
    // A file system that cannot reserve space is no error: the writes then find out.
    if (rc != 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) return 0;
    // What still fails here, such as ENOSPC on a full disk, goes to the caller.
    return static_cast<int>(Result(rc));
#else
    (void)fd, (void)offset, (void)length;
    return 0;
#endif
  }
  int ClearNonBlocking(int fd) override {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    // The flags are read first and written back less one bit, since F_SETFL replaces the whole
    // set.
    return static_cast<int>(Result(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK)));
  }
  int Status(int fd, FileStatus* status) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -errno;
    Fill(st, status);
    return 0;
  }
  int PathStatus(const std::string& path, FileStatus* status) override {
    struct stat st;
    // A symbolic link is described itself, so a dangling one succeeds. On failure `status` is left
    // untouched.
    if (::fstatat(directory_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
    Fill(st, status);
    return 0;
  }
  int Sync(int fd) override {
#if defined(MBX_HAVE_F_FULLFSYNC)
    // macOS: fsync leaves the data in the drive's cache; F_FULLFSYNC flushes that too. A file
    // system that cannot do it still gets the plain fsync.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return static_cast<int>(Result(::fsync(fd)));
  }
  void StartWriteback(int fd, std::int64_t offset, std::int64_t length) override {
#if defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)length;
#endif
  }
  int Close(int fd) override {
    // A close interrupted by a signal has still released the descriptor on Linux.
    const int rc = ::close(fd);
    // EINTR counts as closed and is not retried: the number may already belong to a file another
    // thread has opened, which a second close would close.
    return rc != 0 && errno != EINTR ? -errno : 0;
  }
  int Map(int fd, std::size_t size, FileMapping* mapping) override {
    if (size == 0) return -EINVAL;
    // MAP_SHARED ties the pages to the file itself, so writes made to it later can show through
    // the mapping.
    void* const base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return -errno;
    *mapping = FileMapping{static_cast<const char*>(base), size, base};
    return 0;
  }
  void Unmap(const FileMapping& mapping) override {
    // An empty FileMapping has a null handle and is ignored. The size must be the one Map stored,
    // or part of the mapping stays behind.
    if (mapping.handle) ::munmap(mapping.handle, mapping.size);
  }
  int LockExclusive(int fd) override { return Lock(fd, LOCK_EX); }
  int LockShared(int fd) override { return Lock(fd, LOCK_SH); }
  int EnterDirectory(const std::string& directory) override {
    // The new directory is opened before the old one is closed, so a failure leaves the previous
    // one in force. A relative name starts from the process's directory, not the entered one:
    // entering "a" and then "b" leads to "b" beside "a".
    const int fd = OpenDirectory(directory);
    if (fd < 0) return fd;
    if (directory_ != AT_FDCWD) ::close(directory_);
    directory_ = fd;
    // With the process in "/home", entering "mail" stores "/home/mail"; an absolute name is stored
    // as given.
    directory_path_ = !directory.empty() && directory[0] == '/' ? directory : ProcessDirectory() + "/" + directory;
    return 0;
  }
  int ChangeMode(int fd, unsigned mode) override { return static_cast<int>(Result(::fchmod(fd, mode))); }
  int ChangeOwner(int fd, unsigned owner, unsigned group) override {
    return static_cast<int>(Result(::fchown(fd, owner, group)));
  }
  // Removes the name itself, so a symbolic link goes and its target stays.
  int Remove(const std::string& path) override {
    return static_cast<int>(Result(::unlinkat(directory_, path.c_str(), 0)));
  }
  int Rename(const std::string& from, const std::string& to) override {
    return static_cast<int>(Result(::renameat(directory_, from.c_str(), directory_, to.c_str())));
  }
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    const int fd = Open(directory, kOpenRead | kOpenDirectory | kOpenNoAccessTime, 0);
    if (fd < 0) return fd;
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // this function's to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      // Saved first, because the close may change errno.
      const int error = -errno;
      ::close(fd);
      return error;
    }
    names->clear();
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    return error ? -error : 0;
  }
  int MakeDirectory(const std::string& path, unsigned mode) override {
    return static_cast<int>(Result(::mkdirat(directory_, path.c_str(), static_cast<mode_t>(mode))));
  }
  int RemoveEmptyDirectory(const std::string& path) override {
    return static_cast<int>(Result(::unlinkat(directory_, path.c_str(), AT_REMOVEDIR)));
  }
  int SetModifiedTime(int fd, std::int64_t seconds) override {
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    return static_cast<int>(Result(::futimens(fd, times)));
  }
  int SyncDirectory(const std::string& directory) override {
    const int fd = Open(directory, kOpenRead | kOpenDirectory, 0);
    if (fd < 0) return fd;
    int rc = ::fsync(fd);
    // Some file systems cannot sync a directory; the rename is then as durable as they allow.
    if (rc != 0 && (errno == EINVAL || errno == ENOTSUP)) rc = 0;
    // Taken before the close, which could overwrite errno.
    const int error = rc != 0 ? -errno : 0;
    ::close(fd);
    return error;
  }
  int ResolveLinks(const std::string& path, std::string* resolved) override {
    // realpath has no *at() form, so the name is first put in terms of the entered directory.
    // Given a null buffer it allocates the result, which is freed below.
    char* real = ::realpath(FromEntered(path).c_str(), nullptr);
    if (!real) return -errno;
    resolved->assign(real);
    ::free(real);
    return 0;
  }
  bool RunningAsRoot() override { return ::geteuid() == 0; }

 private:
  // Opens a directory to look names up in; a path longer than the system takes at once is
  // followed a component at a time, as a shell's cd reaches such a directory step by step.
  static int OpenDirectory(const std::string& path) {
    const int flags = kLookUpOnly | O_DIRECTORY;
    const int fd = OpenWith(AT_FDCWD, path, flags, 0);
    // Any other failure is final; only the length is worth another attempt.
    if (fd != -ENAMETOOLONG) return fd;
    int at = OpenWith(AT_FDCWD, !path.empty() && path[0] == '/' ? "/" : ".", flags, 0);
    // Empty components are skipped: "/a//b" starts at "/" and opens "a", then "b". A failed step
    // makes `at` negative, which ends the loop and is returned as the error.
    for (std::size_t start = 0; at >= 0 && start < path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) {
        // Looked up from the directory reached so far, so the system sees one component at a time.
        // The previous descriptor is closed whether or not this succeeds.
        const int next = OpenWith(at, path.substr(start, end - start), flags, 0);
        ::close(at);
        at = next;
      }
      start = end + 1;
    }
    return at;
  }

  // `path` as a name that the calls without an *at() form look up where the others do.
  std::string FromEntered(const std::string& path) const {
    if (directory_ == AT_FDCWD || (!path.empty() && path[0] == '/')) return path;
#if defined(__linux__)
    // The descriptor's own name leads to the directory wherever it has been moved since.
    if (::access("/proc/self/fd", X_OK) == 0) return "/proc/self/fd/" + std::to_string(directory_) + "/" + path;
#endif
    // Set whenever directory_ is, but it goes by the path as entered, so it no longer leads there
    // once the directory is moved.
    return directory_path_ + "/" + path;
  }

  int directory_ = AT_FDCWD;    // where relative names are looked up: the one entered last
  std::string directory_path_;  // its path as entered, made absolute; empty until one is
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

const bool kColonInNames = true;

std::string SystemReason(int error) { return std::strerror(error); }

std::size_t LeafStart(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a/b" gives 2 and "b" gives 0; "a/" gives 2, the end of the string, for an empty last
  // component.
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t leaf = LeafStart(path);
  if (leaf == 0) return ".";
  // "/x" has its leaf at 1 and keeps the slash as the root; "a/b" has it at 2 and gives "a".
  return leaf == 1 ? "/" : path.substr(0, leaf - 1);
}

std::string WithPathSeparator(std::string directory) {
  // An empty string stays empty, since adding "/" would turn it into the root.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace mbx
