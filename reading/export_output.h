// Where an export writes: standard output, or the files and folders it makes. Every failure is
// fatal, and after one every file and folder made here is removed again, the newest first, so that
// a failed export leaves the place it wrote to as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/terminal.h"
#include "runtime/file_system/file_system.h"
#include "runtime/file_system/open_file.h"

namespace mbx {

class ExportOutput {
 public:
  ExportOutput(FileSystem& fs, ByteSink* standard_output) : fs_(fs), sink_(standard_output) {}
  // `shown` names each path in a failure's line.
  void MakeFolder(const std::string& path, const std::string& shown);
  // Begins a new file, mode 600: what is written goes there until Close.
  void Create(const std::string& path, const std::string& shown);
  // Writes what `buffer` holds up to its last LF once it holds `at_least` bytes, keeping the rest:
  // output goes on in whole lines, in pieces of about kIoBlockSize.
  void Drain(std::string& buffer, std::size_t at_least = 0);
  // Gives the file begun last its modification time.
  void SetModifiedTime(std::int64_t seconds);
  // The file begun last is complete: synced and closed.
  void Close();
  // The same, without the sync: for an export of many small files, whose folders are synced at
  // the end instead of each file on its own.
  void CloseUnsynced();
  // Gives the file made last another name.
  void Rename(const std::string& to);
  void SyncFolder(const std::string& path, const std::string& shown);
  // After a fatal error: what was made for this output is incomplete, and goes.
  void Abandon();

 private:
  void Write(std::string_view bytes);

  struct Made {
    std::string path;
    bool folder;
  };
  FileSystem& fs_;
  ByteSink* sink_;
  OpenFile file_;
  std::string shown_;  // of the file begun last
  std::vector<Made> made_;
};

// Where one mail file's export goes in a folder (its mbox, its Maildir, its pages), absolute and
// as shown.
struct Destination {
  std::string path, shown;
  std::string In(const std::string& name) const { return WithPathSeparator(path) + name; }
  std::string ShownIn(const std::string& name) const { return WithPathSeparator(shown) + name; }
};

}  // namespace mbx
