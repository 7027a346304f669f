#include "ordering/rewrite_writer.h"

#include <cerrno>

#include "mail_file/companion_file.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {

RewriteWriter::RewriteWriter(FileSystem& file_system, const std::string& path, unsigned mode,
                             std::optional<FileOwner> owner)
    // Always a fresh file with our bits, never a file (or a link) that someone else prepared.
    : file_(CreateCompanion(file_system, path, mode, owner)), made_(file_.Status()) {
  buffer_.reserve(kIoBlockSize + 4096);
}

void RewriteFileGuard::CheckIsMade(const FileStatus& file) const {
  if (known_ && (file.device != made_.device || file.inode != made_.inode)) {
    FatalError(place::kRewriteReplaced, path_ + " was replaced by another file while it became the redo file; nothing is copied from it");
  }
}

void RewriteFileGuard::CheckMade() const {
  if (known_ && !NamesFile(file_system_, path_, made_)) {
    FatalError(place::kRewriteNotOurs, path_ + " is no longer the rewrite file this run made; it is left as it is");
  }
}

RewriteWriter::~RewriteWriter() {
  // Closing writes out what is buffered, also when the run is ending on an error.
  if (file_.is_open() && !buffer_.empty()) WriteAll(file_.file_system(), file_.fd(), buffer_.data(), buffer_.size(), kAtEnd);
}

void RewriteWriter::Drain() {
  if (!text_ended_) text_hash_.Add(buffer_);
  const IoResult appended = WriteAll(file_.file_system(), file_.fd(), buffer_.data(), buffer_.size(), kAtEnd);
  if (appended.error < 0) {
    buffer_.erase(0, appended.done);
    FileFailure(appended.error, FileOperation::kWrite, file_.path(), place::kAppendRewrite);
  }
  if (appended.done < buffer_.size()) DiskFull(file_.path());
  written_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  // Let the disk work while the rest is written, so the final sync has less to wait for.
  constexpr std::int64_t kWritebackStep = 8 << 20;
  if (written_ - writeback_from_ >= kWritebackStep) {
    file_.file_system().StartWriteback(file_.fd(), writeback_from_, written_ - writeback_from_);
    writeback_from_ = written_;
  }
}

TextReader RewriteWriter::WrittenText() {
  Drain();
  return [this](std::int64_t offset, char* buffer, std::size_t size) {
    return file_.Read(buffer, size, offset);
  };
}

std::uint64_t RewriteWriter::TextHash() {
  Drain();
  text_ended_ = true;
  return text_hash_.Value();
}

std::int64_t RewriteWriter::Commit() {
  Drain();
  file_.Sync();
  const FileStatus status = file_.Status();
  file_.Close();
  return static_cast<std::int64_t>(status.size);
}

}  // namespace mbx
