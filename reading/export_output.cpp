/*
 * Writes an export's bytes to the open file, or to the sink when no file is open, and records in
 * made_ each folder and file once it exists, so that Abandon can take them away. A file runs from
 * Create through Drain to Close or CloseUnsynced. Rename acts on the newest record, so it must
 * come before anything else is made.
 */
#include "reading/export_output.h"

#include <cerrno>

#include "runtime/errors/fatal_error.h"

namespace mbx {

void ExportOutput::MakeFolder(const std::string& path, const std::string& shown) {
  const int rc = fs_.MakeDirectory(path, 0700);
  if (rc < 0) FileFailure(rc, FileOperation::kCreate, shown, place::kMakeOutputFolder);
  made_.push_back({path, true});
}

void ExportOutput::Create(const std::string& path, const std::string& shown) {
  // Exclusive creation turns a file already there into a failure, so it is neither overwritten nor
  // recorded for removal.
  const int fd = fs_.Open(path, kOpenReadWrite | kOpenCreate | kOpenExclusive, 0600);
  if (fd < 0) FileFailure(fd, FileOperation::kCreate, shown, place::kCreateOutput);
  made_.push_back({path, false});
  file_ = OpenFile(fs_, fd, shown);
  shown_ = shown;
}

void ExportOutput::Drain(std::string& buffer, std::size_t at_least) {
  if (buffer.empty() || buffer.size() < at_least) return;
  const std::size_t end = buffer.rfind('\n') + 1;  // 0 when there is no LF: nothing goes
  if (end == 0) return;
  // From "ab\ncd" the first three bytes go out and "cd" stays for the next call.
  Write(std::string_view(buffer).substr(0, end));
  buffer.erase(0, end);
}

void ExportOutput::SetModifiedTime(std::int64_t seconds) {
  const int rc = fs_.SetModifiedTime(file_.fd(), seconds);
  if (rc < 0) FileFailure(rc, FileOperation::kWrite, shown_, place::kSetMessageTime);
}

void ExportOutput::Close() {
  if (!file_.is_open()) return;
  file_.Sync();
  file_.Close();
}

void ExportOutput::CloseUnsynced() { file_.Close(); }

void ExportOutput::Rename(const std::string& to) {
  const int rc = fs_.Rename(made_.back().path, to);
  if (rc < 0) FileFailure(rc, FileOperation::kRename, shown_, place::kRenameMessage);
  // The record must follow the new name, or Abandon would look for the old one.
  made_.back().path = to;
}

void ExportOutput::SyncFolder(const std::string& path, const std::string& shown) {
  const int rc = fs_.SyncDirectory(path);
  if (rc < 0) FileFailure(rc, FileOperation::kSync, shown, place::kSyncOutputFolder);
}

void ExportOutput::Abandon() {
  file_.Abandon();
  // Newest first, a folder's files go before the folder, which can be removed only when empty.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    if (made->folder) {
      fs_.RemoveEmptyDirectory(made->path);
    } else {
      fs_.Remove(made->path);
    }
  }
  made_.clear();
}

void ExportOutput::Write(std::string_view bytes) {
  if (!file_.is_open()) {
    sink_->Write(bytes);
    if (sink_->error() < 0) {
      const int error = -sink_->error();
      FatalError(FatalErrorNumberFor(error, FileOperation::kWrite), place::kWriteStandardOutput,
                 "cannot write to standard output: " + SystemReason(error));
    }
    return;
  }
  const IoResult written = WriteAll(fs_, file_.fd(), bytes.data(), bytes.size(), kAtEnd);
  // A short write that reports no error number is told as a full disk.
  if (written.done < bytes.size()) FileFailure(written.error < 0 ? written.error : -ENOSPC, FileOperation::kWrite, shown_, place::kWriteOutput);
}

}  // namespace mbx
