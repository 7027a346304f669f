// The four files of one mail file, the files a run holds open, and the lock on a mail file while
// it is being treated.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/call_site.h"
#include "mailorder/mail_reader.h"
#include "mailorder/record_file.h"
#include "runtime/console.h"
#include "runtime/file_system.h"

namespace mbx {

// The names of one listed mail file and its companions B.v$$, B.t$$, B.ml_ and B.ml= (B its base
// name).
// The mail file is the listed entry itself. A companion is looked up first with the base spelled
// exactly as in the mail file's name (the extension in any case), then without regard to case,
// except that a companion whose base is spelled exactly as another listed mail file's base
// belongs to that one: `a.ml` and `A.ML` are two mail files with companions of their own.
class MailFileNames {
 public:
  MailFileNames(std::string listed, std::string base, std::vector<std::string> other_bases = {})
      : listed_(std::move(listed)), base_(std::move(base)), other_bases_(std::move(other_bases)) {}
  // The mail file B.ml, when it is the only one.
  explicit MailFileNames(const std::string& base) : MailFileNames(base + ".ml", base) {}

  const std::string& base() const { return base_; }
  const std::string& listed() const { return listed_; }

  // Fatal error 64 for a name holding "*" or "?" (no mail file was found).
  std::string Mail(FileSystem& file_system, CallSite where = CallSite::current()) const;
  std::string Offsets(FileSystem& file_system) const { return Companion(file_system, ".v$$"); }
  std::string Titles(FileSystem& file_system) const { return Companion(file_system, ".t$$"); }
  std::string Rewrite(FileSystem& file_system) const { return Companion(file_system, ".ml_"); }
  // The redo file: a complete rewrite whose copy into the mail file may not have finished.
  std::string Redo(FileSystem& file_system) const { return Companion(file_system, ".ml="); }

 private:
  std::string Companion(FileSystem& file_system, const std::string& extension) const;

  std::string listed_;
  std::string base_;
  std::vector<std::string> other_bases_;
};

// The path to open for a name: fatal error 64 for a name holding "*" or "?" (before any system
// call); otherwise the existing entry it names regardless of ASCII case, or the name itself.
std::string PathForOpen(FileSystem& file_system, const std::string& name,
                        CallSite where = CallSite::current());

// The owner to give new files: the mail file's, when the run is root (so a mailbox never ends up
// owned by root); none otherwise.
std::optional<FileOwner> OwnerFor(FileSystem& file_system, const FileStatus& mail);

// Told when each phase of a mail file's treatment begins; the benchmark measures with it.
class PhaseObserver {
 public:
  virtual ~PhaseObserver() = default;
  virtual void Begin(const char* phase) = 0;
};

// What a run shares between its steps: the seam, the console, the mail count and the files the
// index builder leaves open.
struct RunContext {
  RunContext(FileSystem& fs, Console& con) : file_system(fs), console(con) {}

  FileSystem& file_system;
  Console& console;
  std::int16_t mail_count = 0;
  std::unique_ptr<MailReader> mail;
  std::unique_ptr<RecordFile> offsets;
  std::unique_ptr<RecordFile> titles;
  PhaseObserver* phases = nullptr;

  void Begin(const char* phase) {
    if (phases) phases->Begin(phase);
  }
  void CloseAllFiles(CallSite where = CallSite::current());
};

// An exclusive advisory lock on a mail file, held from the start of its treatment until it is
// replaced, with the file's identity at the time it was taken. Taking it is the first thing a
// treatment does: a name that is not a regular file (a FIFO, socket, device or directory, also
// through a link) is fatal error 75 before anything is read or created.
class MailLock {
 public:
  // Fatal error 70 when another process holds a lock on the file; 53 when the name is missing
  // or a dangling link.
  MailLock(FileSystem& file_system, const std::string& path,
           CallSite where = CallSite::current());
  ~MailLock();
  MailLock(const MailLock&) = delete;
  MailLock& operator=(const MailLock&) = delete;

  const std::string& path() const { return path_; }
  const FileStatus& status() const { return status_; }
  // Whether `now` is still the same file with the same size and modification time.
  bool Unchanged(const FileStatus& now) const;
  // Takes the file's identity anew, after the program itself changed it.
  void Refresh(CallSite where = CallSite::current());
  void Release();

 private:
  FileSystem& file_system_;
  std::string path_;
  int fd_ = -1;
  FileStatus status_;
};

}  // namespace mbx
