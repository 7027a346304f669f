// The rewrite file: lines written as their bytes followed by CR LF, through a large buffer; they
// read back as the same lines.
// Nothing else is written; no 1Ah is added. The file is made anew with the mail file's
// permission bits (and owner, when given), and Commit makes it durable before it may replace
// the mail file.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail_file/mail_reader.h"
#include "mail_file/redo_file.h"
#include "ordering/fresh_index.h"
#include "runtime/file_system/file_system.h"
#include "runtime/file_system/open_file.h"
#include "runtime/text/hash.h"

namespace mbx {

class RewriteWriter {
 public:
  // An existing file of that name is replaced by a new, empty one.
  RewriteWriter(FileSystem& file_system, const std::string& path, unsigned mode,
                std::optional<FileOwner> owner);
  ~RewriteWriter();
  RewriteWriter(const RewriteWriter&) = delete;
  RewriteWriter& operator=(const RewriteWriter&) = delete;

  // Every line written from now on is given to `fresh` too, so that the new text's indexes can be
  // written without reading it again.
  void GatherInto(FreshIndex* fresh) { fresh_ = fresh; }
  // The file holds the new text from `offset` on: the positions given to the fresh index count
  // from the start of the whole text.
  void SetTextOffset(std::int64_t offset) { text_offset_ = offset; }

  void WriteLine(std::string_view line) {
    if (fresh_) fresh_->Line(line, TextSize() + 1, true);
    Put(line);
    Put("\r\n");
  }

  // Appends entry `i` of the text `from` was gathered of, a plain entry (FreshIndex::entry_plain),
  // whose bytes are those of `mail` from `start` up to `end` (positions): copied once, straight
  // into the buffer. A file that shrank meanwhile ends the copy early (the checks of the text
  // written then stop the run).
  void WriteEntry(MailReader& mail, std::int64_t start, std::int64_t end, const FreshIndex& from, std::size_t i);

  // Appends bytes as they are (not lines of the text: nothing is gathered of them).
  void WriteBytes(std::string_view bytes) { Put(bytes); }

  // The hash of the text written so far, for the trailer (RedoRecord::text_hash); nothing written
  // after it is text.
  std::uint64_t TextHash();

  // Appends the redo trailer that describes the text written (in pieces: a long text's trailer is
  // never held whole); returns its size.
  std::int64_t WriteRedoTrailer(const RedoRecord& record) {
    std::int64_t size = 0;
    EncodeRedoTrailer(record, [this, &size](std::string_view piece) {
      WriteBytes(piece);
      size += static_cast<std::int64_t>(piece.size());
    });
    return size;
  }
  // Writes out the buffer, starts the disk's writeback of it, and returns a reader of the bytes
  // written so far, valid while nothing more is written.
  TextReader WrittenText();

  // The bytes written so far, buffered ones included.
  std::int64_t Size() const { return written_ + static_cast<std::int64_t>(buffered_); }
  // The file the writer made, by identity.
  const FileStatus& made() const { return made_; }

  // The length of the whole new text so far: the offset at which the file begins, and its bytes.
  std::int64_t TextSize() const { return text_offset_ + Size(); }

  // Writes out the buffer, syncs the file to disk and closes it; every failure is fatal. Returns
  // the file's size as the file system reports it.
  std::int64_t Commit();

 private:
  // The buffer holds one block; it is written out whenever it is full.
  static constexpr std::size_t kBufferSize = kIoBlockSize;
  void Put(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kBufferSize - buffered_);
      std::memcpy(buffer_.get() + buffered_, bytes.data(), n);
      buffered_ += n;
      bytes.remove_prefix(n);
      if (buffered_ == kBufferSize) Drain();
    }
  }
  void Drain();
  // Starts the disk's writeback of what was written since the last start.
  void StartWriteback();

  OpenFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::int64_t written_ = 0;          // bytes written to the file so far
  std::int64_t writeback_from_ = 0;   // where the next writeback range starts
  std::int64_t text_offset_ = 0;
  FreshIndex* fresh_ = nullptr;
  FileStatus made_;
  StreamingHash text_hash_;  // of the bytes written out, up to TextHash
  bool text_ended_ = false;
};

// Removes the rewrite file when the run stops before the replacement begins: nothing of an
// abandoned rewrite stays beside the mail file. Once told which file the writer made, it removes
// that file only, and the replacement renames that file only (CheckMade): never one that another
// process put at the name meanwhile.
class RewriteFileGuard {
 public:
  RewriteFileGuard(FileSystem& file_system, std::string path) : file_system_(file_system), path_(std::move(path)) {}
  ~RewriteFileGuard() {
    if (armed_ && (!known_ || NamesFile(file_system_, path_, made_))) file_system_.Remove(path_);
  }
  RewriteFileGuard(const RewriteFileGuard&) = delete;
  RewriteFileGuard& operator=(const RewriteFileGuard&) = delete;
  const std::string& path() const { return path_; }
  void Made(const FileStatus& file) {
    made_ = file;
    known_ = true;
  }
  // Fatal error 70 when the name no longer leads to the file made.
  void CheckMade() const;
  // Fatal error 70 when `file` (the redo file opened by its new name) is not the file made.
  void CheckIsMade(const FileStatus& file) const;
  void Release() { armed_ = false; }

 private:
  FileSystem& file_system_;
  std::string path_;
  bool armed_ = true;
  bool known_ = false;
  FileStatus made_;
};

}  // namespace mbx
