// The mail files a reading command reads, found as a run finds them, and a mail file held for
// reading: its directory entered, its lock taken shared (other readers and checks read alongside,
// a run waits or stops with 70), and no redo file waiting beside it (an interrupted copy, which
// only a run may settle).
#pragma once

#include <string>
#include <vector>

#include "mail_file/mail_discovery.h"
#include "mail_file/mail_file_names.h"
#include "mail_file/mail_lock.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

// One mail file to read: the directory to read it in, and its names there.
struct MailToRead {
  std::string directory;  // absolute
  MailFileNames names;
  std::string shown;      // as diagnostics and headings name it
};

// The mail files that the targets stand for (none: the working directory), in the order a run
// takes them. `current` gets the name a diagnostic gives the place being looked at.
std::vector<MailToRead> MailFilesToRead(FileSystem& fs, const std::vector<MailTarget>& given, std::string* current);

class HeldMail {
 public:
  // A run holding the lock is waited for up to `wait_seconds` (-1: not at all).
  HeldMail(FileSystem& fs, const MailToRead& target, int wait_seconds);
  // Enters the mail file's directory (anew: a reader of another file may have entered its own)
  // and returns the mail file's name there, for a MailReader.
  const std::string& Enter();
  // Whether `now` (a reader's status) is still the file locked, with its size and time then.
  bool Unchanged(const FileStatus& now) const { return lock_.Unchanged(now); }

 private:
  // Enters the directory and returns the mail file's name there.
  static std::string EnterAndName(FileSystem& fs, const MailToRead& target);

  FileSystem& fs_;
  const MailToRead& target_;
  std::string mail_;
  MailLock lock_;
};

}  // namespace mbx
