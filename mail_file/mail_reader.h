// A mail file read line by line. The line rules: CR ends a line (an LF right after it goes with
// it; any other byte begins the next line); LF is an ordinary byte, and so is a CR that directly
// follows an LF of the same line; NUL bytes are dropped; the text ends at the physical end of the
// file or at its first 1Ah byte. Positions are 1-based byte positions in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_system/file_system.h"
#include "runtime/file_system/mapped_file.h"
#include "runtime/file_system/open_file.h"

namespace mbx {

class MailReader {
 public:
  // Opens an existing file for reading: 53 when it is missing, 75 when reading is refused (a
  // directory, for one).
  MailReader(FileSystem& file_system, const std::string& path);
  // The same, opened with `open_flags` (OpenFlag values) added: kOpenNoAccessTime for a reader
  // that must leave the file as it found it. The file is read through a buffer of `buffer_size`
  // bytes (at least 1); the lines read are the same whatever its size, which tests check by
  // reading through buffers of a few bytes, so that every line rule meets the buffer's end.
  MailReader(FileSystem& file_system, const std::string& path, int open_flags,
             std::size_t buffer_size = kIoBlockSize);
  ~MailReader();
  MailReader(const MailReader&) = delete;
  MailReader& operator=(const MailReader&) = delete;

  // Reads the next line: its bytes, without terminator and NULs. The view points into the read
  // buffer, or into `scratch` when the line had to be assembled; it lasts until the next call.
  // Fatal error 62 when the text has already ended.
  std::string_view ReadLine(std::string& scratch);

  // The position of the next byte a read would take.
  std::int64_t CurrentPosition() const { return window_start_ + static_cast<std::int64_t>(cursor_) + 1; }

  // Reads the file through a read-only mapping from here on, where the file system can map it and
  // it is no larger than MappedFile::kLargest: each read is then a copy, with no system call. The
  // reads give the same bytes, up to the length the file had when it was opened; a file cut
  // shorter under the mapping stops the run with fatal error 70.
  void MapFile();

  // The next read starts at `position` (at least 1, else fatal error 63); the text counts as not
  // ended any more. `expected` is how many bytes the caller expects to read from there, so a
  // jump reads no more than it needs; 0 reads ahead in full.
  void SetPosition(std::int64_t position, std::size_t expected = 0);

  // Moves over the plain lines ahead that cannot be header lines (see plain_lines.h), as fast as
  // memory allows; stops at the start of a line that may matter, or of the line that crosses the
  // end of the buffer. Reading line by line from here gives the same lines as before the skip.
  void SkipPlainLines();

  // Whether the line ReadLine returned last was plain: its bytes followed by CR LF, none of them
  // a NUL or an LF.
  bool LastLinePlain() const { return last_line_plain_; }

  // Up to `size` bytes of the file as they are, from `position` on (no line rules); empty at the
  // physical end. The view lasts until the next call.
  std::string_view ReadBytes(std::int64_t position, std::size_t size);

  // True when no byte is left, the next byte is 1Ah, or a read has met the end of the text.
  bool AtEnd();

  std::int64_t Length() const { return length_; }
  const FileStatus& status() const { return status_; }

  void Close();

  // Copies up to `size` bytes of the file from 0-based `offset` on into `to`, without the
  // buffer: straight out of the mapping when there is one. Returns how many; fewer at the end.
  std::size_t CopyBytes(std::int64_t offset, char* to, std::size_t size);
  // Gives `look` up to `size` bytes of the file from 0-based `offset` on, at most the buffer's
  // size: in place in the mapping when there is one (see MappedFile::Look), else read into the
  // buffer first. Returns how many; fewer at the end.
  std::size_t LookAt(std::int64_t offset, std::size_t size, const std::function<void(std::string_view)>& look);

 private:
  // Makes the byte at the cursor available; false at the physical end.
  bool Available() {
    return cursor_ < window_size_ || Fill();
  }
  bool Fill();
  // Reads into the buffer from file offset `offset`: at least `needed` bytes unless the file ends.
  void LoadWindow(std::int64_t offset, std::size_t needed);
  std::string_view ReadLineSlowly(std::string& line);

  FileSystem& file_system_;
  std::string path_;
  OpenFile file_;
  FileStatus status_;
  std::int64_t length_ = 0;
  static constexpr std::align_val_t kPage{4096};
  struct FreeAligned {
    void operator()(char* p) const { ::operator delete(p, kPage); }
  };
  // Page-aligned (copies from the page cache into it run several times faster than into a buffer
  // that starts inside a page); not zero-filled: only bytes read are ever looked at.
  std::unique_ptr<char, FreeAligned> buffer_;
  std::size_t buffer_size_;
  std::int64_t window_start_ = 0;  // file offset of buffer_[0]
  std::size_t window_size_ = 0;    // valid bytes in buffer_
  std::size_t cursor_ = 0;         // index of the next byte in buffer_
  std::size_t next_read_;          // size of the next read
  bool ended_ = false;
  bool last_line_plain_ = false;
  std::unique_ptr<MappedFile> mapped_;  // null: the file is read with ReadAt
};

// The number of the line (from 1, by the line rules above: the number an editor shows for a file
// of CR LF lines) that begins at `position`, or that holds it.
std::int64_t LineNumberAt(FileSystem& file_system, const std::string& path, std::int64_t position);

}  // namespace mbx
