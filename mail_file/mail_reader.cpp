/*
 * Reads a mail file through one buffer that acts as a sliding window over the file. The window's
 * file offset plus the cursor gives the current position, and the window is refilled when the
 * cursor reaches its end. Lines are returned in place when they lie whole in the window, and
 * assembled in the caller's string otherwise. Jumps and raw reads move the same window and cursor,
 * so they also decide where the next line read begins. Once mapped, the file feeds the window by
 * copying instead of by system calls.
 */
#include "mail_file/mail_reader.h"

#include <algorithm>
#include <cstring>

#include "mail_file/plain_lines.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"

namespace mbx {
namespace {

constexpr std::size_t kSmallestRead = 256;
constexpr char kEndOfText = 0x1A;

// A copy or a look out of the mapping met bytes that are gone: the file was cut shorter.
[[noreturn]] void MappedTextChanged() {
  FatalError(place::kMappedTextChanged, "the mail file changed during the run");
}

}  // namespace

MailReader::MailReader(FileSystem& file_system, const std::string& path)
    : MailReader(file_system, path, 0) {}

MailReader::MailReader(FileSystem& file_system, const std::string& path, int open_flags, std::size_t buffer_size)
    : file_system_(file_system), path_(path), buffer_size_(buffer_size), next_read_(buffer_size) {
  file_ = OpenFile(file_system_, OpenRegularFile(file_system_, path, &status_, open_flags), path);
  length_ = static_cast<std::int64_t>(status_.size);
  // The aligned operator new, not aligned_alloc, which the Windows C library lacks.
  buffer_.reset(static_cast<char*>(::operator new(buffer_size_, kPage, std::nothrow)));
  if (!buffer_) FatalError(place::kNoReadBuffer);
}

MailReader::~MailReader() = default;

void MailReader::Close() {
  mapped_.reset();
  file_.Close();
}

void MailReader::MapFile() {
  if (mapped_ || !file_.is_open()) return;
  mapped_ = std::make_unique<MappedFile>(file_system_, file_.fd(), static_cast<std::uint64_t>(length_));
  if (!mapped_->mapped()) mapped_.reset();
}

// Replaces the window, so views into the buffer die here. `needed` must not exceed the buffer's
// size. Read sizes double up to the full buffer: after a jump that expects 1000 bytes the reads
// ask for 1000, 2000, 4000 and so on, which keeps short visits cheap and long ones fast.
void MailReader::LoadWindow(std::int64_t offset, std::size_t needed) {
  window_start_ = offset;
  window_size_ = 0;
  cursor_ = 0;
  const std::size_t size = std::max(needed, std::min(next_read_, buffer_size_));
  next_read_ = std::min(buffer_size_, size * 2);
  if (mapped_) {
    window_size_ = CopyBytes(offset, buffer_.get(), size);
    return;
  }
  // A read may return fewer bytes than asked for, so it is repeated until `needed` is met or the
  // file ends.
  while (window_size_ < needed) {
    const long n = file_system_.ReadAt(file_.fd(), buffer_.get() + window_size_, size - window_size_,
                                       window_start_ + static_cast<std::int64_t>(window_size_));
    if (n < 0) FileFailure(n, FileOperation::kRead, path_, place::kReadMailFile);
    if (n == 0) break;
    window_size_ += static_cast<std::size_t>(n);
  }
}

// Called with the cursor at the window's end, so the new window begins at the current position and
// that position does not change, even when nothing is left to read.
bool MailReader::Fill() {
  LoadWindow(window_start_ + static_cast<std::int64_t>(window_size_), 1);
  return window_size_ > 0;
}


std::string_view MailReader::ReadLine(std::string& scratch) {
  if (ended_ || !Available() || buffer_.get()[cursor_] == kEndOfText) {
    ended_ = true;
    FatalError(place::kReadPastText, "reading " + path_ + " past the end of its text at position " + std::to_string(CurrentPosition()));
  }
  // Most lines lie whole in the buffer, end in a plain CR or CR LF and hold no NUL: they are
  // returned in place.
  const char* data = buffer_.get();
  const char* start = data + cursor_;
  const char* end = data + window_size_;
  const char* special = FindLineStop(start, end);
  if (special < end) {
    const std::string_view line(start, static_cast<std::size_t>(special - start));
    if (*special == kEndOfText) {
      cursor_ = static_cast<std::size_t>(special - data);
      ended_ = true;
      last_line_plain_ = false;
      return line;
    }
    // A CR in the buffer's last byte is left to the slow path, because the LF that belongs to it
    // may only come with the next fill. The look at special[-1] stays inside the line, as a CR at
    // its very start ends an empty line.
    if (*special == '\r' && (special == start || special[-1] != '\n') && special + 1 < end) {
      cursor_ = static_cast<std::size_t>(special - data) + 1;
      last_line_plain_ = data[cursor_] == '\n' && line.find('\n') == std::string_view::npos;
      if (data[cursor_] == '\n') ++cursor_;
      return line;
    }
  }
  return ReadLineSlowly(scratch);
}

std::string_view MailReader::ReadLineSlowly(std::string& line) {
  line.clear();
  bool after_lf = false;  // the last byte added to the line is an LF
  last_line_plain_ = false;
  bool plain = true;  // no NUL dropped, no LF kept
  for (;;) {
    if (!Available()) {
      ended_ = true;
      return line;
    }
    const char* data = buffer_.get();
    const std::size_t i = static_cast<std::size_t>(FindLineStop(data + cursor_, data + window_size_) - data);
    if (i > cursor_) {
      line.append(data + cursor_, i - cursor_);
      // Kept in a variable because the next fill may replace the byte before a CR. A dropped NUL
      // leaves it alone, so LF, NUL, CR keeps the CR as text. The bytes a LF CR b CR LF give one
      // line, a LF CR b, which does not count as plain.
      after_lf = data[i - 1] == '\n';
      cursor_ = i;
    }
    if (cursor_ == window_size_) continue;
    const char b = data[cursor_];
    if (b == 0x00) {
      plain = false;
      ++cursor_;
    } else if (b == kEndOfText) {
      ended_ = true;  // the 1Ah stays unread: the position stays on it
      return line;
    } else if (after_lf) {  // a CR right after an LF is an ordinary byte
      line += '\r';
      after_lf = false;
      ++cursor_;
    } else {
      ++cursor_;
      // This may refill the buffer, which is harmless as the line is already in the string.
      if (Available() && buffer_.get()[cursor_] == '\n') {
        ++cursor_;
        last_line_plain_ = plain && line.find('\n') == std::string::npos;
      }
      return line;
    }
  }
}

// The cursor must stand at the start of a line. Only the current window is scanned, so a caller
// goes on with ReadLine to get over the line where this stops.
void MailReader::SkipPlainLines() {
  if (ended_ || !Available()) return;
  const char* data = buffer_.get();
  cursor_ = static_cast<std::size_t>(mbx::SkipPlainLines(data + cursor_, data + window_size_) - data);
}

void MailReader::SetPosition(std::int64_t position, std::size_t expected) {
  if (position < 1) FatalError(place::kReadBeforeStart);
  ended_ = false;
  const std::int64_t offset = position - 1;
  // A target inside the window costs no read, and `expected` is then ignored. The window's end
  // counts as inside: the next read simply fills from there.
  if (offset >= window_start_ && offset <= window_start_ + static_cast<std::int64_t>(window_size_)) {
    cursor_ = static_cast<std::size_t>(offset - window_start_);
    return;
  }
  window_start_ = offset;
  window_size_ = 0;
  cursor_ = 0;
  // The lower bound is itself limited to the buffer's size, since clamp needs its bounds in order
  // when the buffer is smaller than 256 bytes.
  next_read_ = expected == 0 ? buffer_size_ : std::clamp(expected, std::min(kSmallestRead, buffer_size_), buffer_size_);
}

std::string_view MailReader::ReadBytes(std::int64_t position, std::size_t size) {
  if (position < 1) FatalError(place::kBytesBeforeStart);
  ended_ = false;
  const std::size_t wanted = std::min(size, buffer_size_);
  LoadWindow(position - 1, wanted);
  // The window may hold more than was asked for; the cursor stops after the returned bytes, so a
  // following ReadLine goes on right behind them.
  const std::size_t got = std::min(window_size_, wanted);
  cursor_ = got;
  return std::string_view(buffer_.get(), got);
}

std::size_t MailReader::CopyBytes(std::int64_t offset, char* to, std::size_t size) {
  if (mapped_) {
    const auto at = static_cast<std::size_t>(offset);
    // The comparison comes first because the unsigned subtraction would wrap for an offset beyond
    // the mapping.
    const std::size_t got = at < mapped_->size() ? std::min(size, mapped_->size() - at) : 0;
    if (got > 0 && !mapped_->Copy(to, at, got)) MappedTextChanged();
    return got;
  }
  const IoResult read = ReadAll(file_system_, file_.fd(), to, size, offset);
  if (read.error != 0) FileFailure(read.error, FileOperation::kRead, path_, place::kReadMailFileAt);
  return read.done;
}

// Without a mapping this moves the reading position behind the bytes shown; with one it leaves the
// position alone. Set the position before reading lines again. At the end of the file `look` still
// gets an empty view.
std::size_t MailReader::LookAt(std::int64_t offset, std::size_t size,
                              const std::function<void(std::string_view)>& look) {
  size = std::min(size, buffer_size_);
  if (mapped_) {
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t got = at < mapped_->size() ? std::min(size, mapped_->size() - at) : 0;
    if (got > 0 && !mapped_->Look(at, got, look)) MappedTextChanged();
    if (got == 0) look({});
    return got;
  }
  // The buffer holds these bytes now, as after ReadBytes.
  ended_ = false;
  window_start_ = offset;
  window_size_ = CopyBytes(offset, buffer_.get(), size);
  cursor_ = window_size_;
  look(std::string_view(buffer_.get(), window_size_));
  return window_size_;
}

// May refill the buffer, so a line returned earlier must be used before asking.
bool MailReader::AtEnd() {
  return ended_ || !Available() || buffer_.get()[cursor_] == kEndOfText;
}

std::int64_t LineNumberAt(FileSystem& file_system, const std::string& path, std::int64_t position) {
  MailReader reader(file_system, path);
  std::string scratch;
  std::int64_t line = 1;
  while (!reader.AtEnd()) {
    reader.ReadLine(scratch);
    // The position is now the start of the next line. With lines beginning at 1 and 5, position 3
    // stops after the first read and gives 1, while position 5 needs a second read and gives 2.
    if (reader.CurrentPosition() > position) break;
    ++line;
  }
  return line;
}

}  // namespace mbx
