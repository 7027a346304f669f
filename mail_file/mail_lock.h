// The lock on a mail file while it is treated.
#pragma once

#include <functional>
#include <string>

#include "runtime/file_system/file_system.h"
#include "runtime/file_system/open_file.h"

namespace mbx {

// An advisory lock on a mail file (exclusive for a run), held from the start of its treatment until its new text is
// indexed, with the file's identity at the time it was taken. Taking it is the first thing a
// treatment does: a name that is not a regular file (a FIFO, socket, device or directory, also
// through a link) is fatal error 75 before anything is read or created.
class MailLock {
 public:
  // An exclusive lock for a run that may change the file; a shared one for a reader that only
  // looks (others that look share it, a run is kept out).
  enum class Kind { kExclusive, kShared };
  // Fatal error 70 when another process holds a lock on the file that excludes this one (or holds
  // it open so that it cannot be opened), unless `wait_more`, asked after each refusal, says to try
  // again (after a pause of its own); 53 when the name is missing or a dangling link.
  MailLock(FileSystem& file_system, const std::string& path, const std::function<bool()>& wait_more = {});
  MailLock(FileSystem& file_system, const std::string& path, Kind kind, const std::function<bool()>& wait_more = {});
  ~MailLock();
  MailLock(const MailLock&) = delete;
  MailLock& operator=(const MailLock&) = delete;

  const std::string& path() const { return path_; }
  const FileStatus& status() const { return status_; }
  // Whether `now` is still the same file with the same size and modification time.
  bool Unchanged(const FileStatus& now) const;
  // Takes the file's identity anew, after the program itself changed it.
  void Refresh();
  void Release();

 private:
  FileSystem& file_system_;
  std::string path_;
  OpenFile file_;
  FileStatus status_;
};

// The `wait_more` of a lock waited for up to `seconds` from its first refusal, in pauses of at most
// a tenth of a second; with `seconds` negative, never waited for. `waiting` is told once, at the
// first refusal, when the wait begins.
std::function<bool()> WaitUpTo(int seconds, std::function<void()> waiting = {});

}  // namespace mbx
