// An in-memory file system behind the program's seam that can end the "process" at any counted
// operation and then lose what a kill, a power loss or a torn write would lose.
//
// Each regular file keeps its bytes now and as of its last Sync, with the 512-byte blocks written
// since; each directory keeps its entries now and as of its last SyncDirectory, with the log of
// name operations (create, remove, rename, symlink) since. Crash() closes every descriptor and
// decides, by its mode, what of the unsynced state survives; afterwards everything is durable.
// Modes and owners take effect at once and no crash undoes them.
//
// Counted operations are the ones that change something: WriteAt, Append, Truncate, Sync,
// SyncDirectory, an Open with kOpenCreate, Remove, Rename, ChangeMode and ChangeOwner. Reads,
// status calls, locks and listings do not count, so the numbering never depends on them. From a
// stop on (StopAt, StopBefore), every call fails with -EIO and changes nothing: the process is gone.
//
// No system header: it builds wherever the seam does. Errors are -errno values from <cerrno>.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_system/file_system.h"

namespace mbx::testing {

enum class CrashMode {
  kKill,       // every change is kept, in the cache: durable only once synced
  kPowerLoss,  // every unsynced change is lost
  kTorn,       // each unsynced block, size change and prefix of name operations kept or lost at random
};

inline const char* CrashModeName(CrashMode mode) {
  switch (mode) {
    case CrashMode::kKill: return "kill";
    case CrashMode::kPowerLoss: return "power-loss";
    case CrashMode::kTorn: return "torn";
  }
  return "?";
}

class PowerLossFileSystem : public FileSystem {
 public:
  static constexpr std::int64_t kBlockSize = 512;
  static constexpr std::uint64_t kDevice = 0x2A;
  static constexpr std::uint32_t kOwner = 1000;
  static constexpr std::uint32_t kGroup = 1000;
  static constexpr unsigned kUmask = 022;

  PowerLossFileSystem() {
    Node root;
    root.type = FileType::kDirectory;
    root.mode = 0755;
    nodes_[kRoot] = root;
  }

  // ---- The world around the program (none of these count or can be stopped).

  // A file with `bytes`, durable, its directories made as needed; an existing file is overwritten.
  void WriteWorldFile(const std::string& path, const std::string& bytes, unsigned mode = 0644) {
    std::lock_guard<std::mutex> hold(mutex_);
    Place place;
    if (MakeParents(path, &place) < 0) return;
    if (place.inode == 0) {
      place.inode = NewNode(FileType::kRegular, mode);
      SetName(nodes_[place.directory].entries, place.name, place.inode);
      SetName(nodes_[place.directory].durable_entries, place.name, place.inode);
    }
    Node& node = nodes_[place.inode];
    if (node.type != FileType::kRegular) return;
    node.data = node.durable = bytes;
    node.dirty.clear();
    Touch(node);
  }

  // A symbolic link at `link_path` to `target` (taken relative to the link's directory unless it
  // starts with "/"). Durable unless `durable` is false: then it is a name operation of its
  // directory like any other. False when the name is taken.
  bool Symlink(const std::string& target, const std::string& link_path, bool durable = true) {
    std::lock_guard<std::mutex> hold(mutex_);
    Place place;
    if (MakeParents(link_path, &place, /*follow_last=*/false) < 0 || place.inode != 0) return false;
    const std::uint64_t inode = NewNode(FileType::kSymbolicLink, 0777);
    nodes_[inode].target = target;
    Node& directory = nodes_[place.directory];
    if (durable) {
      SetName(directory.entries, place.name, inode);
      SetName(directory.durable_entries, place.name, inode);
    } else {
      Apply(directory, {NameOperation::kSymlink, "", place.name, inode});
    }
    return true;
  }

  // A mail delivery by another process: open, take the exclusive lock (false, with nothing
  // written, when any descriptor holds a lock on the file), append, sync, unlock, close.
  bool DeliverLocked(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    Place place;
    if (Walk(path, true, &place) < 0 || place.inode == 0) return false;
    Node& node = nodes_[place.inode];
    if (node.type != FileType::kRegular) return false;
    for (const auto& [fd, descriptor] : descriptors_) {
      if (descriptor.inode == place.inode && descriptor.lock != kUnlocked) return false;
    }
    const auto old_size = static_cast<std::int64_t>(node.data.size());
    node.data += bytes;
    MarkDirty(node, old_size, static_cast<std::int64_t>(node.data.size()));
    Touch(node);
    node.durable = node.data;
    node.dirty.clear();
    return true;
  }

  // The bytes of the regular file `path` leads to; none when there is none.
  std::optional<std::string> Bytes(const std::string& path) const {
    std::lock_guard<std::mutex> hold(mutex_);
    Place place;
    if (Walk(path, true, &place) < 0 || place.inode == 0) return std::nullopt;
    const Node& node = nodes_.at(place.inode);
    if (node.type != FileType::kRegular) return std::nullopt;
    return node.data;
  }

  // The names in a directory, in the order ListDirectory gives them; none when it is no directory.
  std::vector<std::string> Names(const std::string& directory) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> names;
    Place place;
    if (Walk(directory, true, &place) < 0 || place.inode == 0) return names;
    const Node& node = nodes_.at(place.inode);
    if (node.type == FileType::kDirectory) {
      for (const auto& entry : node.entries) names.push_back(entry.first);
    }
    return names;
  }

  // WriteAt and Append write at most `bytes` per call (0: no limit); short writes are legal.
  void SetMaxWrite(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    max_write_ = bytes;
  }

  // ---- Crashes.

  // The n-th counted operation (from 1, since construction or the last Crash) and every call
  // after it fail with -EIO and change nothing.
  void StopAt(int n) {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_at_ = n;
  }
  // The same from the `nth` call (from 1) of `operation` (a seam call's name: "WriteAt",
  // "Remove", "Open", ...) whose path contains `fragment`; a descriptor's path is the one it was
  // opened by, a rename's is "from to". Any call can be named, counted or not.
  void StopBefore(std::string operation, std::string fragment, int nth = 1) {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_operation_ = std::move(operation);
    stop_fragment_ = std::move(fragment);
    stop_nth_ = nth;
  }
  bool stopped() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopped_;
  }
  // Counted operations since construction or the last Crash, the refused one of a stop included.
  int operations() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return operations_;
  }
  // "Operation path" of each counted operation, in order.
  std::vector<std::string> operation_log() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }

  // Ends the process: every descriptor closed, every lock dropped, the stop and the count reset;
  // then keeps or loses the unsynced state by `mode` (kTorn draws from `seed`). After a power loss
  // all that is left is durable; after a kill nothing more is than before, so that a power loss
  // later can still lose what the killed process wrote. The working directory stays (the next
  // process starts there).
  void Crash(CrashMode mode, std::uint64_t seed = 0) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::mt19937_64 random(seed);
    const bool torn = mode == CrashMode::kTorn;
    Settle(
        mode != CrashMode::kKill,
        [&](const Node& node) {
          if (!torn) return node.durable;
          const std::size_t size = (random() & 1) ? node.data.size() : node.durable.size();
          return KeptBytes(node, size, [&](std::int64_t) { return (random() & 1) != 0; });
        },
        [&](const Node& node) { return torn ? random() % (node.log.size() + 1) : 0; });
  }

  // Ends the process as Crash does, losing power so that of each file's unsynced blocks exactly
  // those `keep` takes (by block number) survive, and its length is the new one when `new_size`,
  // else the synced one; unsynced name operations are lost. Any order of writeback, chosen.
  void CrashKeeping(const std::function<bool(std::int64_t block)>& keep, bool new_size) {
    std::lock_guard<std::mutex> hold(mutex_);
    Settle(
        true,
        [&](const Node& node) { return KeptBytes(node, new_size ? node.data.size() : node.durable.size(), keep); },
        [](const Node&) { return std::size_t{0}; });
  }

  // ---- The seam.

  int Open(const std::string& path, int flags, unsigned mode) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const bool create = (flags & kOpenCreate) != 0;
    const bool exclusive = create && (flags & kOpenExclusive) != 0;
    if (int rc = Enter("Open", path, create)) return rc;
    Place place;
    if (int rc = Walk(path, (flags & kOpenNoFollow) == 0 && !exclusive, &place)) return rc;
    std::uint64_t inode = place.inode;
    if (inode != 0) {
      if (exclusive) return -EEXIST;
      const Node& node = nodes_[inode];
      if (node.type == FileType::kSymbolicLink) return -ELOOP;
      if ((flags & kOpenDirectory) && node.type != FileType::kDirectory) return -ENOTDIR;
      if (node.type == FileType::kDirectory && (flags & kOpenReadWrite)) return -EISDIR;
      if ((node.mode & 0400) == 0 || ((flags & kOpenReadWrite) && (node.mode & 0200) == 0)) return -EACCES;
    } else {
      if (!create) return -ENOENT;
      if (flags & kOpenDirectory) return -EINVAL;
      Node& directory = nodes_[place.directory];
      if ((directory.mode & 0200) == 0) return -EACCES;
      inode = NewNode(FileType::kRegular, mode & ~kUmask & 07777);
      Apply(nodes_[place.directory], {NameOperation::kCreate, "", place.name, inode});
    }
    const int fd = next_fd_++;
    descriptors_[fd] = Descriptor{inode, flags, path, kUnlocked};
    return fd;
  }

  long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("ReadAt", PathOf(fd), false)) return rc;
    const Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    const Node& node = nodes_[descriptor->inode];
    if (node.type == FileType::kDirectory) return -EISDIR;
    if (offset < 0) return -EINVAL;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= node.data.size()) return 0;
    const std::size_t n = std::min(size, node.data.size() - at);
    std::copy_n(node.data.data() + at, n, static_cast<char*>(buffer));
    return static_cast<long>(n);
  }

  long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("WriteAt", PathOf(fd), true)) return rc;
    Node* node = nullptr;
    if (int rc = Writable(fd, &node)) return rc;
    return Write(*node, static_cast<const char*>(buffer), size, offset);
  }

  long Append(int fd, const void* buffer, std::size_t size) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Append", PathOf(fd), true)) return rc;
    Node* node = nullptr;
    if (int rc = Writable(fd, &node)) return rc;
    return Write(*node, static_cast<const char*>(buffer), size, static_cast<std::int64_t>(node->data.size()));
  }

  // The writes a copy stands for: each call is a WriteAt into `to` of what `from` holds there (as
  // many bytes as a WriteAt takes), counted, logged, stopped at and lost in a crash as one.
  long CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset, std::size_t size) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("WriteAt", PathOf(to), true)) return rc;
    const Descriptor* source = Find(from);
    if (!source) return -EBADF;
    if (from_offset < 0) return -EINVAL;
    Node* node = nullptr;
    if (int rc = Writable(to, &node)) return rc;
    const std::string& data = nodes_[source->inode].data;
    const auto at = static_cast<std::size_t>(from_offset);
    if (at >= data.size()) return 0;
    const std::string bytes = data.substr(at, std::min(size, data.size() - at));
    return Write(*node, bytes.data(), bytes.size(), to_offset);
  }

  int Truncate(int fd, std::int64_t size) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Truncate", PathOf(fd), true)) return rc;
    Node* node = nullptr;
    if (int rc = Writable(fd, &node)) return rc;
    if (size < 0) return -EINVAL;
    const auto old_size = static_cast<std::int64_t>(node->data.size());
    node->data.resize(static_cast<std::size_t>(size), '\0');
    MarkDirty(*node, std::min(old_size, size), std::max(old_size, size));
    Touch(*node);
    return 0;
  }

  int Reserve(int fd, std::int64_t offset, std::int64_t length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Reserve", PathOf(fd), false)) return rc;
    Node* node = nullptr;
    if (int rc = Writable(fd, &node)) return rc;
    return offset < 0 || length <= 0 ? -EINVAL : 0;
  }

  int ClearNonBlocking(int fd) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("ClearNonBlocking", PathOf(fd), false)) return rc;
    Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    descriptor->flags &= ~kOpenNonBlocking;
    return 0;
  }

  int Status(int fd, FileStatus* status) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Status", PathOf(fd), false)) return rc;
    const Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    Fill(descriptor->inode, status);
    return 0;
  }

  int PathStatus(const std::string& path, FileStatus* status) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("PathStatus", path, false)) return rc;
    Place place;
    if (int rc = Walk(path, false, &place)) return rc;
    if (place.inode == 0) return -ENOENT;
    Fill(place.inode, status);
    return 0;
  }

  int Sync(int fd) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Sync", PathOf(fd), true)) return rc;
    const Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    MakeDurable(nodes_[descriptor->inode]);
    return 0;
  }

  void StartWriteback(int, std::int64_t, std::int64_t) override {}

  int Close(int fd) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Close", PathOf(fd), false)) return rc;
    return descriptors_.erase(fd) ? 0 : -EBADF;
  }

  int LockExclusive(int fd) override { return Lock(fd, kExclusive, "LockExclusive"); }
  int LockShared(int fd) override { return Lock(fd, kShared, "LockShared"); }

  int ChangeMode(int fd, unsigned mode) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("ChangeMode", PathOf(fd), true)) return rc;
    const Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    nodes_[descriptor->inode].mode = mode & 07777;
    return 0;
  }

  int ChangeOwner(int fd, unsigned owner, unsigned group) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("ChangeOwner", PathOf(fd), true)) return rc;
    const Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    Node& node = nodes_[descriptor->inode];
    constexpr unsigned kUnchanged = ~0u;
    // Not root: a file cannot be given away.
    if (owner != kUnchanged && owner != node.owner) return -EPERM;
    if (group != kUnchanged) node.group = group;
    return 0;
  }

  // No run makes or removes a directory or sets a time: the crash tests never meet these.
  int MakeDirectory(const std::string&, unsigned) override { return -ENOSYS; }
  int RemoveEmptyDirectory(const std::string&) override { return -ENOSYS; }
  int SetModifiedTime(int, std::int64_t) override { return -ENOSYS; }

  int Remove(const std::string& path) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Remove", path, true)) return rc;
    Place place;
    if (int rc = Walk(path, false, &place)) return rc;
    if (place.inode == 0) return -ENOENT;
    if (place.itself || nodes_[place.inode].type == FileType::kDirectory) return -EISDIR;
    Node& directory = nodes_[place.directory];
    if ((directory.mode & 0200) == 0) return -EACCES;
    Apply(directory, {NameOperation::kRemove, place.name, "", 0});
    return 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Rename", from + " " + to, true)) return rc;
    Place source, target;
    if (int rc = Walk(from, false, &source)) return rc;
    if (source.inode == 0) return -ENOENT;
    if (int rc = Walk(to, false, &target)) return rc;
    if (source.itself || target.itself) return -EBUSY;
    if (target.inode == source.inode) return 0;  // two names of one file: nothing happens
    const bool moving_directory = nodes_[source.inode].type == FileType::kDirectory;
    if (target.inode != 0) {
      const bool onto_directory = nodes_[target.inode].type == FileType::kDirectory;
      if (onto_directory && !moving_directory) return -EISDIR;
      if (moving_directory) return onto_directory ? -ENOTEMPTY : -ENOTDIR;
    }
    if ((nodes_[source.directory].mode & 0200) == 0 || (nodes_[target.directory].mode & 0200) == 0) return -EACCES;
    if (source.directory == target.directory) {
      Apply(nodes_[source.directory], {NameOperation::kRename, source.name, target.name, source.inode});
    } else {
      Apply(nodes_[source.directory], {NameOperation::kRename, source.name, "", 0});
      Apply(nodes_[target.directory], {NameOperation::kRename, "", target.name, source.inode});
    }
    return 0;
  }

  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("ListDirectory", directory, false)) return rc;
    Place place;
    if (int rc = Walk(directory, true, &place)) return rc;
    if (place.inode == 0) return -ENOENT;
    const Node& node = nodes_[place.inode];
    if (node.type != FileType::kDirectory) return -ENOTDIR;
    names->clear();
    for (const auto& entry : node.entries) names->push_back(entry.first);
    return 0;
  }

  int SyncDirectory(const std::string& directory) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("SyncDirectory", directory, true)) return rc;
    Place place;
    if (int rc = Walk(directory, true, &place)) return rc;
    if (place.inode == 0) return -ENOENT;
    Node& node = nodes_[place.inode];
    if (node.type != FileType::kDirectory) return -ENOTDIR;
    MakeDurable(node);
    return 0;
  }

  int EnterDirectory(const std::string& directory) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("EnterDirectory", directory, false)) return rc;
    Place place;
    if (int rc = Walk(directory, true, &place)) return rc;
    if (place.inode == 0) return -ENOENT;
    if (nodes_[place.inode].type != FileType::kDirectory) return -ENOTDIR;
    working_directory_ = place.path;
    return 0;
  }

  int ResolveLinks(const std::string& path, std::string* resolved) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("ResolveLinks", path, false)) return rc;
    Place place;
    if (int rc = Walk(path, true, &place)) return rc;
    if (place.inode == 0) return -ENOENT;
    *resolved = place.path;
    return 0;
  }

  // The file's bytes as they are now, in a copy of their own: a write to the file after the
  // mapping is made (a delivery, say) leaves the mapped bytes where they are.
  int Map(int fd, std::size_t size, FileMapping* mapping) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter("Map", PathOf(fd), false)) return rc;
    const Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    const Node& node = nodes_[descriptor->inode];
    if (node.type != FileType::kRegular || size == 0 || size > node.data.size()) return -EINVAL;
    auto* bytes = new std::string(node.data, 0, size);
    *mapping = FileMapping{bytes->data(), size, bytes};
    return 0;
  }
  void Unmap(const FileMapping& mapping) override { delete static_cast<std::string*>(mapping.handle); }

  bool RunningAsRoot() override { return false; }

 private:
  static constexpr std::uint64_t kRoot = 1;
  enum LockKind { kUnlocked, kShared, kExclusive };

  using Entries = std::vector<std::pair<std::string, std::uint64_t>>;  // in creation order

  // One change of a directory's names: `remove` goes (when not empty), then `add` names `inode`
  // (when not empty). A rename between two directories is one operation in each.
  struct NameOperation {
    enum Kind { kCreate, kRemove, kRename, kSymlink } kind;
    std::string remove, add;
    std::uint64_t inode;
  };

  struct Node {
    FileType type = FileType::kRegular;
    std::uint32_t mode = 0644;
    std::uint32_t owner = kOwner;
    std::uint32_t group = kGroup;
    std::int64_t modified_ns = 0;
    std::string data, durable;     // a regular file's bytes, now and as of its last Sync
    std::set<std::int64_t> dirty;  // blocks written or cut since its last Sync
    std::string target;            // a link's
    Entries entries, durable_entries;
    std::vector<NameOperation> log;  // a directory's name operations since its last SyncDirectory
  };

  struct Descriptor {
    std::uint64_t inode;
    int flags;
    std::string path;
    LockKind lock;
  };

  // Where a path leads: the directory holding its last name, that name, and the node it names
  // (0: none). `itself` when the path ends in the directory itself ("/", ".", "d/.."), which has
  // no name to create, remove or rename. `path` is absolute with every link followed.
  struct Place {
    std::uint64_t directory = kRoot;
    std::string name;
    std::uint64_t inode = 0;
    bool itself = false;
    std::string path;
  };

  static void Split(const std::string& path, std::deque<std::string>& out, bool at_front) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    if (at_front) {
      out.insert(out.begin(), parts.begin(), parts.end());
    } else {
      out.insert(out.end(), parts.begin(), parts.end());
    }
  }

  static std::string Join(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += "/" + name;
    return path.empty() ? "/" : path;
  }

  static std::uint64_t Lookup(const Entries& entries, const std::string& name) {
    for (const auto& entry : entries) {
      if (entry.first == name) return entry.second;
    }
    return 0;
  }

  static void SetName(Entries& entries, const std::string& name, std::uint64_t inode) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
    entries.emplace_back(name, inode);
  }

  static void ApplyTo(Entries& entries, const NameOperation& operation) {
    if (!operation.remove.empty()) {
      std::erase_if(entries, [&](const auto& entry) { return entry.first == operation.remove; });
    }
    if (!operation.add.empty()) SetName(entries, operation.add, operation.inode);
  }

  static void Apply(Node& directory, NameOperation operation) {
    ApplyTo(directory.entries, operation);
    directory.log.push_back(std::move(operation));
  }

  int Walk(const std::string& path, bool follow_last, Place* out) const {
    if (path.empty()) return -ENOENT;
    std::deque<std::string> pending;
    Split(path[0] == '/' ? path : working_directory_ + "/" + path, pending, false);
    std::vector<std::uint64_t> directories = {kRoot};
    std::vector<std::string> names;
    int links = 0;
    while (!pending.empty()) {
      const std::string name = std::move(pending.front());
      pending.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (directories.size() > 1) {
          directories.pop_back();
          names.pop_back();
        }
        continue;
      }
      const bool last = pending.empty();
      const std::uint64_t inode = Lookup(nodes_.at(directories.back()).entries, name);
      if (inode == 0 && !last) return -ENOENT;
      const Node* node = inode ? &nodes_.at(inode) : nullptr;
      if (node && node->type == FileType::kSymbolicLink && (!last || follow_last)) {
        if (++links > 40) return -ELOOP;
        if (!node->target.empty() && node->target[0] == '/') {
          directories.resize(1);
          names.clear();
        }
        Split(node->target, pending, true);
        continue;
      }
      if (last) {
        out->directory = directories.back();
        out->name = name;
        out->inode = inode;
        out->itself = false;
        names.push_back(name);
        out->path = Join(names);
        return 0;
      }
      if (node->type != FileType::kDirectory) return -ENOTDIR;
      directories.push_back(inode);
      names.push_back(name);
    }
    out->inode = directories.back();
    out->directory = directories.size() > 1 ? directories[directories.size() - 2] : kRoot;
    out->name = names.empty() ? "" : names.back();
    out->itself = true;
    out->path = Join(names);
    return 0;
  }

  // Walks to `path`, making every missing directory before its last name (durably).
  int MakeParents(const std::string& path, Place* place, bool follow_last = true) {
    if (path.empty()) return -ENOENT;
    const std::string absolute = path[0] == '/' ? path : working_directory_ + "/" + path;
    std::size_t slash = 0;
    while ((slash = absolute.find('/', slash + 1)) != std::string::npos) {
      Place step;
      const std::string prefix = absolute.substr(0, slash);
      if (int rc = Walk(prefix, true, &step)) return rc;
      if (step.inode == 0) {
        step.inode = NewNode(FileType::kDirectory, 0755);
        SetName(nodes_[step.directory].entries, step.name, step.inode);
        SetName(nodes_[step.directory].durable_entries, step.name, step.inode);
      } else if (nodes_[step.inode].type != FileType::kDirectory) {
        return -ENOTDIR;
      }
    }
    return Walk(absolute, follow_last, place);
  }

  std::uint64_t NewNode(FileType type, unsigned mode) {
    const std::uint64_t inode = next_inode_++;
    Node& node = nodes_[inode];
    node.type = type;
    node.mode = mode & 07777;
    Touch(node);
    return inode;
  }

  void Touch(Node& node) { node.modified_ns = 1'000'000'000'000'000'000 + 1'000 * ++clock_; }

  static void MarkDirty(Node& node, std::int64_t from, std::int64_t to) {
    for (std::int64_t block = from / kBlockSize; block * kBlockSize < to; ++block) node.dirty.insert(block);
  }

  static void MakeDurable(Node& node) {
    node.durable = node.data;
    node.dirty.clear();
    node.durable_entries = node.entries;
    node.log.clear();
  }

  // What ends with the process: its descriptors, its locks, the stop and the count.
  void EndProcess() {
    descriptors_.clear();
    stopped_ = false;
    stop_at_ = 0;
    stop_operation_.clear();
    stop_nth_ = 0;
    operations_ = 0;
    log_.clear();
  }

  // Ends the process; with `lose`, each regular file then holds what `file_after` gives of it and
  // each directory the first `kept_operations` of its unsynced name operations (else everything
  // is kept, as after a kill); afterwards all of it is durable. Nodes are taken in inode order.
  void Settle(bool lose, const std::function<std::string(const Node&)>& file_after,
              const std::function<std::size_t(const Node&)>& kept_operations) {
    EndProcess();
    // A kill loses nothing, and makes nothing durable: what the process wrote is still in the
    // cache, which a later power loss may lose.
    if (!lose) return;
    for (auto& [inode, node] : nodes_) {
      if (node.type == FileType::kRegular && lose) {
        std::string after = file_after(node);
        if (after != node.data) {
          node.data = std::move(after);
          Touch(node);
        }
      } else if (node.type == FileType::kDirectory && lose) {
        Entries entries = node.durable_entries;
        const std::size_t kept = kept_operations(node);
        for (std::size_t i = 0; i < kept; ++i) ApplyTo(entries, node.log[i]);
        node.entries = std::move(entries);
      }
      node.durable = node.data;
      node.dirty.clear();
      node.durable_entries = node.entries;
      node.log.clear();
    }
    CollectGarbage();
  }

  // What a crash leaves of a file: `size` bytes, each unsynced block the new one where `keep` (asked
  // for the unsynced blocks only, in order) takes it, else the old; bytes with neither an old nor
  // a kept new value read as zeros.
  static std::string KeptBytes(const Node& node, std::size_t size, const std::function<bool(std::int64_t)>& keep) {
    std::string bytes(size, '\0');
    for (std::size_t block = 0; block * kBlockSize < size; ++block) {
      const bool kept = node.dirty.count(static_cast<std::int64_t>(block)) != 0 && keep(static_cast<std::int64_t>(block));
      const std::size_t end = std::min(size, (block + 1) * kBlockSize);
      for (std::size_t at = block * kBlockSize; at < end; ++at) {
        if (kept && at < node.data.size()) {
          bytes[at] = node.data[at];
        } else if (at < node.durable.size()) {
          bytes[at] = node.durable[at];
        }
      }
    }
    return bytes;
  }

  // Drops the nodes that no name leads to any more (every descriptor is closed by then).
  void CollectGarbage() {
    std::set<std::uint64_t> reachable = {kRoot};
    std::vector<std::uint64_t> pending = {kRoot};
    while (!pending.empty()) {
      const std::uint64_t inode = pending.back();
      pending.pop_back();
      for (const auto& entry : nodes_[inode].entries) {
        if (reachable.insert(entry.second).second && nodes_[entry.second].type == FileType::kDirectory) {
          pending.push_back(entry.second);
        }
      }
    }
    std::erase_if(nodes_, [&](const auto& node) { return reachable.count(node.first) == 0; });
  }

  std::uint64_t LinkCount(std::uint64_t inode) const {
    std::uint64_t links = 0;
    for (const auto& [number, node] : nodes_) {
      if (node.type != FileType::kDirectory) continue;
      for (const auto& entry : node.entries) links += entry.second == inode ? 1 : 0;
    }
    return links;
  }

  void Fill(std::uint64_t inode, FileStatus* status) const {
    const Node& node = nodes_.at(inode);
    status->type = node.type;
    status->is_directory = node.type == FileType::kDirectory;
    status->size = node.type == FileType::kRegular        ? node.data.size()
                   : node.type == FileType::kSymbolicLink ? node.target.size()
                                                          : 4096;
    status->mode = node.mode;
    status->device = kDevice;
    status->inode = inode;
    status->modified_ns = node.modified_ns;
    status->owner = node.owner;
    status->group = node.group;
    status->links = node.type == FileType::kDirectory ? 2 : LinkCount(inode);
  }

  // 0 to go on; -EIO once the process is gone. Counts a counted operation and stops where told.
  int Enter(const char* operation, const std::string& path, bool counted) {
    if (stopped_) return -EIO;
    if (!stop_operation_.empty() && stop_operation_ == operation && path.find(stop_fragment_) != std::string::npos &&
        --stop_nth_ == 0) {
      stopped_ = true;
    }
    if (counted) {
      ++operations_;
      log_.push_back(std::string(operation) + " " + path);
      if (operations_ == stop_at_) stopped_ = true;
    }
    return stopped_ ? -EIO : 0;
  }

  Descriptor* Find(int fd) {
    const auto it = descriptors_.find(fd);
    return it == descriptors_.end() ? nullptr : &it->second;
  }

  std::string PathOf(int fd) const {
    const auto it = descriptors_.find(fd);
    return it == descriptors_.end() ? std::string() : it->second.path;
  }

  int Writable(int fd, Node** node) {
    const Descriptor* descriptor = Find(fd);
    if (!descriptor || (descriptor->flags & kOpenReadWrite) == 0) return -EBADF;
    *node = &nodes_[descriptor->inode];
    return (*node)->type == FileType::kDirectory ? -EISDIR : 0;
  }

  long Write(Node& node, const char* bytes, std::size_t size, std::int64_t offset) {
    if (offset < 0) return -EINVAL;
    const std::size_t n = max_write_ ? std::min(size, max_write_) : size;
    if (n == 0) return 0;
    const auto old_size = static_cast<std::int64_t>(node.data.size());
    const auto at = static_cast<std::size_t>(offset);
    if (at + n > node.data.size()) node.data.resize(at + n, '\0');
    node.data.replace(at, n, bytes, n);
    MarkDirty(node, std::min(old_size, offset), offset + static_cast<std::int64_t>(n));
    Touch(node);
    return static_cast<long>(n);
  }

  int Lock(int fd, LockKind kind, const char* operation) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (int rc = Enter(operation, PathOf(fd), false)) return rc;
    Descriptor* descriptor = Find(fd);
    if (!descriptor) return -EBADF;
    for (const auto& [other_fd, other] : descriptors_) {
      if (other_fd != fd && other.inode == descriptor->inode && other.lock != kUnlocked &&
          (kind == kExclusive || other.lock == kExclusive)) {
        return -EWOULDBLOCK;
      }
    }
    descriptor->lock = kind;
    return 0;
  }

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Node> nodes_;
  std::map<int, Descriptor> descriptors_;
  std::string working_directory_ = "/";
  std::uint64_t next_inode_ = kRoot + 1;
  int next_fd_ = 3;
  std::int64_t clock_ = 0;
  std::size_t max_write_ = 0;
  int operations_ = 0;
  int stop_at_ = 0;
  std::string stop_operation_, stop_fragment_;
  int stop_nth_ = 0;
  bool stopped_ = false;
  std::vector<std::string> log_;
};

}  // namespace mbx::testing
