#include "mailorder/replace_mail_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/name_resolution.h"
#include "runtime/fatal_error.h"

namespace mbx {
namespace {

constexpr char kRedoMagic[] = "MBXREDO1";
constexpr std::size_t kCopyBlock = 1 << 20;

void PutLittleEndian(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

std::uint64_t GetLittleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

// An open file, closed when it goes out of scope; failures there are not reported (a close that
// matters is made explicitly).
class OpenFile {
 public:
  OpenFile(FileSystem& file_system, int fd, std::string path)
      : file_system_(file_system), fd_(fd), path_(std::move(path)) {}
  ~OpenFile() {
    if (fd_ >= 0) file_system_.Close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  FileSystem& file_system() const { return file_system_; }
  void Close(const CallSite& where) {
    const int rc = file_system_.Close(fd_);
    fd_ = -1;
    if (rc < 0) FileFailure(rc, FileOperation::kClose, path_, where);
  }

 private:
  FileSystem& file_system_;
  int fd_;
  std::string path_;
};

// Reads exactly `size` bytes at `offset`, or as many as there are.
std::size_t ReadFully(const OpenFile& file, char* buffer, std::size_t size, std::int64_t offset,
                      const CallSite& where) {
  std::size_t done = 0;
  while (done < size) {
    const long n = file.file_system().ReadAt(file.fd(), buffer + done, size - done,
                                             offset + static_cast<std::int64_t>(done));
    if (n < 0) FileFailure(n, FileOperation::kRead, file.path(), where);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WriteFully(const OpenFile& file, const char* bytes, std::size_t size, std::int64_t offset,
                const CallSite& where) {
  std::size_t done = 0;
  while (done < size) {
    const long n = file.file_system().WriteAt(file.fd(), bytes + done, size - done,
                                              offset + static_cast<std::int64_t>(done));
    if (n < 0) FileFailure(n, FileOperation::kWrite, file.path(), where);
    if (n == 0) FatalError(61, "cannot write to " + file.path() + ": the disk is full", where);
    done += static_cast<std::size_t>(n);
  }
}

FileStatus StatusOf(const OpenFile& file, const CallSite& where) {
  FileStatus status;
  const int rc = file.file_system().Status(file.fd(), &status);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, file.path(), where);
  return status;
}

void SyncDirectoryOf(FileSystem& fs, const std::string& path, const CallSite& where) {
  const std::string directory = DirectoryOf(path);
  const int rc = fs.SyncDirectory(directory);
  if (rc < 0) FileFailure(rc, FileOperation::kSync, directory, where);
}

// Opens the mail file by its name for writing (through a symbolic link, to its target).
int OpenMailForWriting(FileSystem& fs, const MailLock& lock, const CallSite& where) {
  const int fd = fs.Open(lock.path(), kOpenReadWrite | kOpenNonBlocking, 0);
  if (fd < 0) FileFailure(fd, FileOperation::kOpenForWriting, lock.path(), where);
  return fd;
}

// Step 4: the new text, `length` bytes of the redo file, into the mail file from the first byte
// that differs; then the mail file cut to that length and synced. Nothing is written when the two
// are equal already.
void CopyIntoMailFile(const OpenFile& redo, const OpenFile& mail, std::int64_t length, const CallSite& where) {
  FileSystem& fs = mail.file_system();
  const std::int64_t mail_length = static_cast<std::int64_t>(StatusOf(mail, where).size);
  std::unique_ptr<char[]> next(new char[kCopyBlock]);
  std::unique_ptr<char[]> old(new char[kCopyBlock]);
  bool differs = false;
  for (std::int64_t offset = 0; offset < length;) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(length - offset, kCopyBlock));
    if (ReadFully(redo, next.get(), size, offset, where) != size) {
      FatalError(62, redo.path() + " ends before its new text does", where);
    }
    std::size_t from = 0;
    if (!differs) {
      const std::size_t had = ReadFully(mail, old.get(), size, offset, where);
      while (from < had && next[from] == old[from]) ++from;
      differs = from < size;
    }
    if (differs) WriteFully(mail, next.get() + from, size - from, offset + static_cast<std::int64_t>(from), where);
    offset += static_cast<std::int64_t>(size);
  }
  if (mail_length != length && (mail_length > length || !differs)) {
    const int rc = fs.Truncate(mail.fd(), length);
    if (rc < 0) FileFailure(rc, FileOperation::kWrite, mail.path(), where);
    differs = true;
  }
  if (differs || mail_length != length) {
    const int rc = fs.Sync(mail.fd());
    if (rc < 0) FileFailure(rc, FileOperation::kSync, mail.path(), where);
  }
}

// Steps 4 and 5 for an open redo file.
void CompleteReplacement(const OpenFile& redo, const OpenFile& mail, std::int64_t length, const CallSite& where) {
  CopyIntoMailFile(redo, mail, length, where);
  FileSystem& fs = redo.file_system();
  const int rc = fs.Remove(redo.path());
  if (rc < 0) FileFailure(rc, FileOperation::kRemove, redo.path(), where);
  SyncDirectoryOf(fs, redo.path(), where);
}

}  // namespace

std::string EncodeRedoTrailer(const RedoRecord& record) {
  std::string bytes(kRedoMagic, 8);
  PutLittleEndian(bytes, record.device);
  PutLittleEndian(bytes, record.inode);
  PutLittleEndian(bytes, static_cast<std::uint64_t>(record.length_before));
  PutLittleEndian(bytes, static_cast<std::uint64_t>(record.length_after));
  return bytes;
}

bool DecodeRedoTrailer(std::string_view bytes, RedoRecord* record) {
  if (bytes.size() != kRedoTrailerSize || bytes.substr(0, 8) != std::string_view(kRedoMagic, 8)) return false;
  record->device = GetLittleEndian(bytes.substr(8, 8));
  record->inode = GetLittleEndian(bytes.substr(16, 8));
  record->length_before = static_cast<std::int64_t>(GetLittleEndian(bytes.substr(24, 8)));
  record->length_after = static_cast<std::int64_t>(GetLittleEndian(bytes.substr(32, 8)));
  return record->length_before >= 0 && record->length_after >= 0;
}

bool RedoTextSize(std::string_view redo_file, std::int64_t* text_size) {
  RedoRecord record;
  if (redo_file.size() < kRedoTrailerSize ||
      !DecodeRedoTrailer(redo_file.substr(redo_file.size() - kRedoTrailerSize), &record) ||
      record.length_after != static_cast<std::int64_t>(redo_file.size() - kRedoTrailerSize)) {
    return false;
  }
  *text_size = record.length_after;
  return true;
}

namespace {

// Step 1's checks, before anything changes: the mail file, open for writing.
std::unique_ptr<OpenFile> OpenCheckedForReplacing(FileSystem& fs, const MailLock& lock, FileStatus* now,
                                                  const CallSite& where) {
  const FileStatus& locked = lock.status();
  if ((locked.mode & 0222) == 0) FatalError(75, "the mail file has no write permission", where);
  auto mail = std::make_unique<OpenFile>(fs, OpenMailForWriting(fs, lock, where), lock.path());
  *now = StatusOf(*mail, where);
  if (!lock.Unchanged(*now)) FatalError(70, "the mail file changed during the run", where);
  if ((now->mode & 0222) == 0) FatalError(75, "the mail file has no write permission", where);
  return mail;
}

// Step 2.
void RemoveIndexes(FileSystem& fs, const MailFileNames& names, const CallSite& where) {
  for (const std::string& index : {names.Offsets(fs), names.Titles(fs)}) {
    const int rc = fs.Remove(index);
    if (rc < 0 && rc != -ENOENT) FileFailure(rc, FileOperation::kRemove, index, where);
  }
}

}  // namespace

void KeepMailFile(FileSystem& fs, const MailFileNames& names, const MailLock& lock, CallSite where) {
  FileStatus now;
  OpenCheckedForReplacing(fs, lock, &now, where)->Close(where);
  RemoveIndexes(fs, names, where);
}

void ReplaceMailFile(FileSystem& fs, const MailFileNames& names, const MailLock& lock, RewriteFileGuard& guard,
                     std::int64_t new_length, CallSite where) {
  // Step 1: nothing has changed yet.
  FileStatus now;
  const std::unique_ptr<OpenFile> checked = OpenCheckedForReplacing(fs, lock, &now, where);
  OpenFile& mail = *checked;
  const std::int64_t old_length = static_cast<std::int64_t>(now.size);
  if (new_length > old_length) {
    const int rc = fs.Reserve(mail.fd(), old_length, new_length - old_length);
    if (rc < 0) FileFailure(rc, FileOperation::kWrite, lock.path(), where);
  }
  guard.Release();  // from here on the rewrite is kept until it has been copied
  RemoveIndexes(fs, names, where);
  // Step 3.
  const std::string redo = names.Redo(fs);
  int rc = fs.Rename(guard.path(), redo);
  if (rc < 0) FileFailure(rc, FileOperation::kRename, guard.path(), where);
  SyncDirectoryOf(fs, redo, where);
  // Steps 4 and 5.
  const int redo_fd = fs.Open(redo, kOpenRead | kOpenNoFollow, 0);
  if (redo_fd < 0) FileFailure(redo_fd, FileOperation::kOpen, redo, where);
  OpenFile redo_file(fs, redo_fd, redo);
  CompleteReplacement(redo_file, mail, new_length, where);
  redo_file.Close(where);
  mail.Close(where);
}

void FinishInterruptedReplacement(FileSystem& fs, const MailFileNames& names, MailLock& lock, CallSite where) {
  const std::string redo = names.Redo(fs);
  const int redo_fd = fs.Open(redo, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0);
  if (redo_fd == -ENOENT) return;
  if (redo_fd < 0) FileFailure(redo_fd, FileOperation::kOpen, redo, where);
  OpenFile redo_file(fs, redo_fd, redo);
  const FileStatus redo_status = StatusOf(redo_file, where);
  if (!redo_status.is_regular() || redo_status.links > 1) {
    FatalError(75, redo + " is not a redo file this program made", where);
  }
  const std::string kept = "the sorted text of an interrupted run is kept in " + redo;
  RedoRecord record;
  char trailer[kRedoTrailerSize];
  const auto size = static_cast<std::int64_t>(redo_status.size);
  if (size < static_cast<std::int64_t>(kRedoTrailerSize) ||
      ReadFully(redo_file, trailer, kRedoTrailerSize, size - static_cast<std::int64_t>(kRedoTrailerSize), where) !=
          kRedoTrailerSize ||
      !DecodeRedoTrailer(std::string_view(trailer, kRedoTrailerSize), &record) ||
      record.length_after != size - static_cast<std::int64_t>(kRedoTrailerSize)) {
    FatalError(70, redo + " is damaged; " + kept + " as far as it goes", where);
  }
  const FileStatus& mail = lock.status();
  const auto mail_length = static_cast<std::int64_t>(mail.size);
  if (mail.device != record.device || mail.inode != record.inode) {
    FatalError(70, "the mail file was replaced after an interrupted run; " + kept, where);
  }
  if (mail_length < std::min(record.length_before, record.length_after) ||
      mail_length > std::max(record.length_before, record.length_after)) {
    FatalError(70, "the mail file changed after an interrupted run; " + kept, where);
  }
  OpenFile mail_file(fs, OpenMailForWriting(fs, lock, where), lock.path());
  if (!lock.Unchanged(StatusOf(mail_file, where))) {
    FatalError(70, "the mail file changed during the run", where);
  }
  CompleteReplacement(redo_file, mail_file, record.length_after, where);
  redo_file.Close(where);
  mail_file.Close(where);
  lock.Refresh(where);  // the mail file has its new text now
}

}  // namespace mbx
