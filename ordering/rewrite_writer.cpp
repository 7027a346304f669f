#include "ordering/rewrite_writer.h"

#include <cerrno>

#include "mail_file/companion_file.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {

RewriteWriter::RewriteWriter(FileSystem& file_system, const std::string& path, unsigned mode,
                             std::optional<FileOwner> owner)
    // Always a fresh file with our bits, never a file (or a link) that someone else prepared.
    : file_(CreateCompanion(file_system, path, mode, owner)), buffer_(new char[kBufferSize]), made_(file_.Status()) {}

void RewriteWriter::WriteEntry(MailReader& mail, std::int64_t start, std::int64_t end, const FreshIndex& from,
                               std::size_t i) {
  if (fresh_) fresh_->MovedEntry(from, i, TextSize() + 1);
  for (std::int64_t at = start; at < end;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(kBufferSize - buffered_)));
    const std::size_t got = mail.CopyBytes(at - 1, buffer_.get() + buffered_, wanted);
    buffered_ += got;
    if (buffered_ == kBufferSize) Drain();
    if (got < wanted) break;
    at += static_cast<std::int64_t>(got);
  }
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
  if (file_.is_open() && buffered_ != 0) WriteAll(file_.file_system(), file_.fd(), buffer_.get(), buffered_, kAtEnd);
}

void RewriteWriter::Drain() {
  if (!text_ended_) text_hash_.Add(buffer_.get(), buffered_);
  const IoResult appended = WriteAll(file_.file_system(), file_.fd(), buffer_.get(), buffered_, kAtEnd);
  if (appended.error < 0) {
    std::memmove(buffer_.get(), buffer_.get() + appended.done, buffered_ - appended.done);
    buffered_ -= appended.done;
    FileFailure(appended.error, FileOperation::kWrite, file_.path(), place::kAppendRewrite);
  }
  if (appended.done < buffered_) DiskFull(file_.path());
  written_ += static_cast<std::int64_t>(buffered_);
  buffered_ = 0;
  // Let the disk work while the rest is written, so the final sync has less to wait for.
  constexpr std::int64_t kWritebackStep = 8 << 20;
  if (written_ - writeback_from_ >= kWritebackStep) StartWriteback();
}

void RewriteWriter::StartWriteback() {
  if (written_ == writeback_from_) return;
  file_.file_system().StartWriteback(file_.fd(), writeback_from_, written_ - writeback_from_);
  writeback_from_ = written_;
}

TextReader RewriteWriter::WrittenText() {
  Drain();
  // What is written goes to the disk while the reader is used (the hashes of the old text are
  // taken then): the sync that follows has that much less to wait for.
  StartWriteback();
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
