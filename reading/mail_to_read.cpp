/*
 * Turns the targets a caller gives into a flat list of mail files, and holds a single one of them
 * for reading. MailFilesToRead enters each directory to search it and keeps that directory beside
 * the names it finds, since the names are relative to it. HeldMail enters the directory again
 * before it locks the file and looks for a redo file.
 */
#include "reading/mail_to_read.h"

#include "runtime/errors/fatal_error.h"
#include "runtime/process/process.h"

namespace mbx {

std::vector<MailToRead> MailFilesToRead(FileSystem& fs, const std::vector<MailTarget>& given, std::string* current) {
  std::vector<MailToRead> targets;
  // With nothing given, one default target stands in: its empty directory becomes the working
  // directory, and its empty shown name leaves the file names without a prefix.
  const std::vector<MailTarget> all = given.empty() ? std::vector<MailTarget>{{}} : given;
  for (const MailTarget& target : all) {
    const std::string directory = target.directory.empty() ? AbsolutePath(".") : target.directory;
    *current = target.shown.empty() ? directory : target.shown;  // as a run names it
    const int rc = fs.EnterDirectory(directory);
    if (rc < 0) FileFailure(rc, FileOperation::kOpen, target.shown, place::kEnterReadDirectory);
    const std::string prefix = target.shown.empty() ? "" : WithPathSeparator(target.shown);
    for (MailFileNames& names : FindMailFiles(fs, target.mail_file)) {
      std::string shown = prefix + names.listed();
      targets.push_back({directory, std::move(names), std::move(shown)});
    }
  }
  return targets;
}

namespace {

void EnterMailDirectory(FileSystem& fs, const MailToRead& target) {
  const int rc = fs.EnterDirectory(target.directory);
  if (rc < 0) FileFailure(rc, FileOperation::kOpen, target.directory, place::kEnterMailDirectory);
}

}  // namespace

std::string HeldMail::EnterAndName(FileSystem& fs, const MailToRead& target) {
  EnterMailDirectory(fs, target);
  return target.names.Mail(fs);
}

// Members are initialised in the order the class declares them, so mail_ has entered the directory
// before lock_ uses the name found there. Only a reference to the target is kept: it must outlive
// this object.
HeldMail::HeldMail(FileSystem& fs, const MailToRead& target, int wait_seconds)
    : fs_(fs),
      target_(target),
      mail_(EnterAndName(fs, target)),
      // A run holding it is waited for, when asked, up to the time given.
      lock_(fs, mail_, MailLock::Kind::kShared, WaitUpTo(wait_seconds)) {
  FileStatus redo_status;
  const std::string redo = target.names.Redo(fs);
  if (fs.PathStatus(redo, &redo_status) == 0) {
    FatalError(place::kRedoWaitsForRun, redo + " holds the sorted text of an interrupted run; run mbxorder on it first, which finishes "
                   "the copy");
  }
}

const std::string& HeldMail::Enter() {
  EnterMailDirectory(fs_, target_);
  return mail_;
}

}  // namespace mbx
