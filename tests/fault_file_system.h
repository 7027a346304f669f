// A file system seam for tests: the real one or another, with a log of the calls made and the
// power to fail a chosen call, to run an action just before it, or to change what a status call
// reports.
#pragma once

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_system/file_system.h"

namespace mbx::testing {

class FaultFileSystem : public FileSystemWrapper {
 public:
  explicit FaultFileSystem(FileSystem& target = RealFileSystem()) : FileSystemWrapper(target) {}

  // Fails the `nth` (from 1) call of `operation` whose path or descriptor's path contains
  // `fragment` with -errno `error`; with `lasting`, every such call after it as well (a disk that
  // stays full). With `torn` bytes, a failing WriteAt first writes that many of its bytes and
  // returns their count, as a write that fills the disk does; the call after it gets the error.
  void FailOn(std::string operation, std::string fragment, int error, int nth = 1, bool lasting = false,
              std::size_t torn = 0) {
    fault_ = {std::move(operation), std::move(fragment), error, nth, lasting, torn};
  }
  // Runs `action` just before the first call of `operation` on a path containing `fragment`.
  void Before(std::string operation, std::string fragment, std::function<void()> action) {
    before_ = {std::move(operation), std::move(fragment), std::move(action)};
  }
  // Called with the path and the result of every successful Status and PathStatus call.
  std::function<void(const std::string& path, FileStatus* status)> adjust_status;

  // "Operation path" for every call, in order.
  std::vector<std::string> log;

  int Open(const std::string& path, int flags, unsigned mode) override {
    if (int e = Enter("Open", path)) return -e;
    const int fd = FileSystemWrapper::Open(path, flags, mode);
    if (fd >= 0) {
      if (paths_.size() <= static_cast<std::size_t>(fd)) paths_.resize(static_cast<std::size_t>(fd) + 1);
      paths_[static_cast<std::size_t>(fd)] = path;
    }
    return fd;
  }
  long ReadAt(int fd, void* b, std::size_t n, std::int64_t o) override {
    if (int e = Enter("ReadAt", PathOf(fd))) return -e;
    return FileSystemWrapper::ReadAt(fd, b, n, o);
  }
  long WriteAt(int fd, const void* b, std::size_t n, std::int64_t o) override {
    if (int e = Enter("WriteAt", PathOf(fd))) {
      if (fault_.torn == 0) return -e;
      const std::size_t part = std::min(n, fault_.torn);
      fault_.torn = 0;
      fault_.nth = 1;  // the next call fails
      return FileSystemWrapper::WriteAt(fd, b, part, o);
    }
    return FileSystemWrapper::WriteAt(fd, b, n, o);
  }
  long Append(int fd, const void* b, std::size_t n) override {
    if (int e = Enter("Append", PathOf(fd))) return -e;
    return FileSystemWrapper::Append(fd, b, n);
  }
  // Logged and failed as "CopyRange" with the path of the file copied into.
  long CopyRange(int from, std::int64_t fo, int to, std::int64_t o, std::size_t n) override {
    if (int e = Enter("CopyRange", PathOf(to))) return -e;
    return FileSystemWrapper::CopyRange(from, fo, to, o, n);
  }
  int Truncate(int fd, std::int64_t s) override {
    if (int e = Enter("Truncate", PathOf(fd))) return -e;
    return FileSystemWrapper::Truncate(fd, s);
  }
  int Reserve(int fd, std::int64_t o, std::int64_t n) override {
    if (int e = Enter("Reserve", PathOf(fd))) return -e;
    return FileSystemWrapper::Reserve(fd, o, n);
  }
  int Status(int fd, FileStatus* s) override {
    if (int e = Enter("Status", PathOf(fd))) return -e;
    const int rc = FileSystemWrapper::Status(fd, s);
    if (rc == 0 && adjust_status) adjust_status(PathOf(fd), s);
    return rc;
  }
  int PathStatus(const std::string& p, FileStatus* s) override {
    if (int e = Enter("PathStatus", p)) return -e;
    const int rc = FileSystemWrapper::PathStatus(p, s);
    if (rc == 0 && adjust_status) adjust_status(p, s);
    return rc;
  }
  int Sync(int fd) override {
    if (int e = Enter("Sync", PathOf(fd))) return -e;
    return FileSystemWrapper::Sync(fd);
  }
  int Close(int fd) override {
    // A failed close still releases the descriptor, as the system's does.
    const int e = Enter("Close", PathOf(fd));
    const int rc = FileSystemWrapper::Close(fd);
    return e ? -e : rc;
  }
  int Map(int fd, std::size_t size, FileMapping* mapping) override {
    if (int e = Enter("Map", PathOf(fd))) return -e;
    return FileSystemWrapper::Map(fd, size, mapping);
  }
  int LockExclusive(int fd) override {
    if (int e = Enter("Lock", PathOf(fd))) return -e;
    return FileSystemWrapper::LockExclusive(fd);
  }
  int ChangeMode(int fd, unsigned m) override {
    if (int e = Enter("ChangeMode", PathOf(fd))) return -e;
    return FileSystemWrapper::ChangeMode(fd, m);
  }
  int ChangeOwner(int fd, unsigned o, unsigned g) override {
    if (int e = Enter("ChangeOwner", PathOf(fd))) return -e;
    return FileSystemWrapper::ChangeOwner(fd, o, g);
  }
  int Remove(const std::string& p) override {
    if (int e = Enter("Remove", p)) return -e;
    return FileSystemWrapper::Remove(p);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (int e = Enter("Rename", from + " " + to)) return -e;
    return FileSystemWrapper::Rename(from, to);
  }
  int ListDirectory(const std::string& d, std::vector<std::string>* n) override {
    if (int e = Enter("ListDirectory", d)) return -e;
    return FileSystemWrapper::ListDirectory(d, n);
  }
  int SyncDirectory(const std::string& d) override {
    if (int e = Enter("SyncDirectory", d)) return -e;
    return FileSystemWrapper::SyncDirectory(d);
  }
  int MakeDirectory(const std::string& p, unsigned m) override {
    if (int e = Enter("MakeDirectory", p)) return -e;
    return FileSystemWrapper::MakeDirectory(p, m);
  }
  int RemoveEmptyDirectory(const std::string& p) override {
    if (int e = Enter("RemoveEmptyDirectory", p)) return -e;
    return FileSystemWrapper::RemoveEmptyDirectory(p);
  }
  int SetModifiedTime(int fd, std::int64_t s) override {
    if (int e = Enter("SetModifiedTime", PathOf(fd))) return -e;
    return FileSystemWrapper::SetModifiedTime(fd, s);
  }

 private:
  struct Fault {
    std::string operation, fragment;
    int error = 0;
    int nth = 0;
    bool lasting = false;
    std::size_t torn = 0;
  };
  struct Hook {
    std::string operation, fragment;
    std::function<void()> action;
  };

  std::string PathOf(int fd) const {
    return fd >= 0 && static_cast<std::size_t>(fd) < paths_.size() ? paths_[static_cast<std::size_t>(fd)] : "";
  }
  int Enter(const std::string& operation, const std::string& path) {
    log.push_back(operation + " " + path);
    if (before_.action && before_.operation == operation && path.find(before_.fragment) != std::string::npos) {
      auto action = std::move(before_.action);
      before_.action = nullptr;
      action();
    }
    if (fault_.error && fault_.operation == operation && path.find(fault_.fragment) != std::string::npos &&
        (--fault_.nth == 0 || (fault_.lasting && fault_.nth < 0))) {
      return fault_.error;
    }
    return 0;
  }

  std::vector<std::string> paths_;
  Fault fault_;
  Hook before_;
};

}  // namespace mbx::testing
