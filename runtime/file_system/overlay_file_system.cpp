/*
 * Serves a path from the real file system until it is created, opened for writing, removed,
 * renamed or given another mode; from then on a node in nodes_ answers for it. A node with
 * `exists` false hides the real file. A handle leads to a path and through it to the node, so
 * handles on one path share its bytes; other descriptors are passed on for reading and refused for
 * writing. Nodes outlive their handles, which lets Changed compare them with the real bytes after
 * a run.
 */
#include "runtime/file_system/overlay_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/file_system/open_file.h"

namespace mbx {
namespace {

std::string Leaf(const std::string& path) { return path.substr(LeafStart(path)); }

// The bytes of an open regular file of `size` bytes, as many as it holds; -errno on a failed read.
int ReadWhole(FileSystem& fs, int fd, std::uint64_t size, std::string* data) {
  data->resize(static_cast<std::size_t>(size));
  const IoResult read = ReadAll(fs, fd, data->data(), data->size(), 0);
  if (read.error < 0) return static_cast<int>(read.error);
  data->resize(read.done);
  return 0;
}

}  // namespace

// Numbers count up from 1 << 24 (16777216) and are not reused, which keeps them apart from real
// descriptors as long as those stay below that.
int OverlayFileSystem::NewHandle(const std::string& path) {
  const int fd = next_handle_++;
  handles_[fd] = path;
  return fd;
}

int OverlayFileSystem::CopyUp(const std::string& path, int real_fd) {
  Node node;
  int rc = real_.Status(real_fd, &node.status);
  if (rc < 0) return rc;
  if (node.status.is_regular()) {
    rc = ReadWhole(real_, real_fd, node.status.size, &node.data);
    if (rc < 0) return rc;
  }
  // The node enters the map only when complete, so a failed status or read leaves nodes_
  // unchanged. A file that is not regular gets its status but no bytes.
  node.exists = true;
  nodes_[path] = std::move(node);
  return 0;
}

int OverlayFileSystem::NewFile(const std::string& path, unsigned mode) {
  Node node;
  node.exists = true;
  node.status.mode = mode & 07777;
  node.status.inode = next_inode_++;
  nodes_[path] = std::move(node);
  return NewHandle(path);
}

int OverlayFileSystem::OpenInMemory(const Node& node, const std::string& path, int flags, unsigned mode) {
  const bool create = (flags & kOpenCreate) != 0;
  // A removed path can be created anew: NewFile replaces the marker with an empty node, and the
  // real bytes stay hidden.
  if (!node.exists) return create ? NewFile(path, mode) : -ENOENT;
  if (create && (flags & kOpenExclusive)) return -EEXIST;
  return NewHandle(path);
}

int OverlayFileSystem::OpenCopiedUp(const std::string& path, int flags, unsigned mode) {
  const bool create = (flags & kOpenCreate) != 0;
  FileStatus status;
  const int rc = real_.PathStatus(path, &status);
  if (rc == -ENOENT && create) return NewFile(path, mode);
  if (rc < 0) return rc;
  if (create && (flags & kOpenExclusive)) return -EEXIST;
  if (status.type == FileType::kSymbolicLink && (flags & kOpenNoFollow)) return -ELOOP;
  // Opened for real with the same access, so that permissions and file kinds say what they
  // would say to a run; nothing is written through it.
  const int fd = real_.Open(path, flags & ~(kOpenCreate | kOpenExclusive), 0);
  if (fd < 0) return fd;
  const int copied = CopyUp(path, fd);
  real_.Close(fd);
  if (copied < 0) return copied;
  return NewHandle(path);
}

int OverlayFileSystem::Open(const std::string& path, int flags, unsigned mode) {
  const auto found = nodes_.find(path);
  if (found != nodes_.end()) return OpenInMemory(found->second, path, flags, mode);
  const bool writing = (flags & kOpenReadWrite) != 0;
  const bool create = (flags & kOpenCreate) != 0;
  if (writing || create) return OpenCopiedUp(path, flags, mode);
  // A file only read is read for real until something writes it.
  const int fd = real_.Open(path, flags, mode);
  // ChangeMode gets only a descriptor and needs the path to store its copy under.
  if (fd >= 0) real_paths_[fd] = path;
  return fd;
}

long OverlayFileSystem::ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  if (!IsHandle(fd)) return real_.ReadAt(fd, buffer, size, offset);
  const std::string& data = NodeOf(fd).data;
  const auto at = static_cast<std::size_t>(offset);
  // The 0 marks the end of the file for ReadAll and keeps the subtraction below from wrapping.
  // With 10 bytes held, a read of 4 at offset 8 gives 2.
  if (at >= data.size()) return 0;
  const std::size_t n = std::min(size, data.size() - at);
  std::memcpy(buffer, data.data() + at, n);
  return static_cast<long>(n);
}

long OverlayFileSystem::WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) {
  if (!IsHandle(fd)) return -EBADF;
  std::string& data = NodeOf(fd).data;
  const auto at = static_cast<std::size_t>(offset);
  // A gap is filled with zeros: writing 2 bytes at offset 6 into 4 bytes of data grows it to 8,
  // with bytes 4 and 5 zero.
  if (data.size() < at + size) data.resize(at + size, '\0');
  std::memcpy(data.data() + at, buffer, size);
  return static_cast<long>(size);
}

long OverlayFileSystem::Append(int fd, const void* buffer, std::size_t size) {
  if (!IsHandle(fd)) return -EBADF;
  NodeOf(fd).data.append(static_cast<const char*>(buffer), size);
  return static_cast<long>(size);
}

long OverlayFileSystem::CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset,
                                  std::size_t size) {
  if (!IsHandle(to)) return -EBADF;
  // The separate buffer matters when both descriptors lead to one node, as WriteAt may move its
  // bytes while growing them.
  std::string bytes(size, '\0');
  const long n = ReadAt(from, bytes.data(), size, from_offset);
  if (n <= 0) return n;
  return WriteAt(to, bytes.data(), static_cast<std::size_t>(n), to_offset);
}

int OverlayFileSystem::Truncate(int fd, std::int64_t size) {
  if (!IsHandle(fd)) return -EBADF;
  NodeOf(fd).data.resize(static_cast<std::size_t>(size), '\0');
  return 0;
}

int OverlayFileSystem::Reserve(int fd, std::int64_t, std::int64_t) { return IsHandle(fd) ? 0 : -EBADF; }

int OverlayFileSystem::ClearNonBlocking(int fd) { return IsHandle(fd) ? 0 : real_.ClearNonBlocking(fd); }

int OverlayFileSystem::Status(int fd, FileStatus* status) {
  if (!IsHandle(fd)) return real_.Status(fd, status);
  const Node& node = NodeOf(fd);
  *status = node.status;
  // Writes do not keep the size in `status` up to date, so it is taken from the bytes.
  status->size = node.data.size();
  return 0;
}

int OverlayFileSystem::PathStatus(const std::string& path, FileStatus* status) {
  const auto found = nodes_.find(path);
  if (found == nodes_.end()) return real_.PathStatus(path, status);
  if (!found->second.exists) return -ENOENT;
  *status = found->second.status;
  status->size = found->second.data.size();
  return 0;
}

int OverlayFileSystem::Sync(int) { return 0; }

int OverlayFileSystem::Close(int fd) {
  if (handles_.erase(fd) != 0) return 0;
  // Forgotten before the real close, because the system may hand out the same number again for
  // another path.
  real_paths_.erase(fd);
  return real_.Close(fd);
}

int OverlayFileSystem::Map(int fd, std::size_t size, FileMapping* mapping) {
  if (!IsHandle(fd)) return real_.Map(fd, size, mapping);
  const std::string& data = NodeOf(fd).data;
  if (size == 0 || size > data.size()) return -EINVAL;
  *mapping = FileMapping{data.data(), size, nullptr};
  return 0;
}

void OverlayFileSystem::Unmap(const FileMapping& mapping) {
  // Map gives in-memory mappings a null handle: their bytes belong to the node, and there is
  // nothing to release.
  if (mapping.handle) real_.Unmap(mapping);
}

int OverlayFileSystem::LockExclusive(int fd) { return LockShared(fd); }

int OverlayFileSystem::LockShared(int fd) { return IsHandle(fd) ? 0 : real_.LockShared(fd); }

int OverlayFileSystem::ChangeMode(int fd, unsigned mode) {
  if (!IsHandle(fd)) {
    // A real file whose bits a run would change: from here on it is the copy in memory.
    const auto path = real_paths_.find(fd);
    if (path == real_paths_.end()) return -EBADF;
    const int rc = CopyUp(path->second, fd);
    if (rc < 0) return rc;
    nodes_[path->second].status.mode = mode & 07777;
    return 0;
  }
  NodeOf(fd).status.mode = mode & 07777;
  return 0;
}

int OverlayFileSystem::ChangeOwner(int fd, unsigned owner, unsigned group) {
  if (!IsHandle(fd)) return 0;
  NodeOf(fd).status.owner = owner;
  NodeOf(fd).status.group = group;
  return 0;
}

int OverlayFileSystem::Remove(const std::string& path) {
  const auto found = nodes_.find(path);
  if (found != nodes_.end()) {
    if (!found->second.exists) return -ENOENT;
    // An empty node, not an erased entry: without one, lookups would fall through to the real file
    // and it would reappear.
    found->second = Node{};
    return 0;
  }
  FileStatus status;
  const int rc = real_.PathStatus(path, &status);
  if (rc < 0) return rc;
  if (status.type == FileType::kDirectory) return -EISDIR;
  nodes_[path] = Node{};
  return 0;
}

int OverlayFileSystem::Rename(const std::string& from, const std::string& to) {
  if (nodes_.find(from) == nodes_.end()) {
    // The move works on nodes only, so a source not held yet is copied up first. Non-blocking
    // keeps a named pipe from holding up the open.
    const int fd = real_.Open(from, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0);
    if (fd < 0) return fd;
    const int rc = CopyUp(from, fd);
    real_.Close(fd);
    if (rc < 0) return rc;
  }
  Node& source = nodes_[from];
  if (!source.exists) return -ENOENT;
  // Taken out before `to` is stored, so renaming a path to itself clears the node and then puts it
  // back.
  Node moved = std::move(source);
  source = Node{};
  nodes_[to] = std::move(moved);
  return 0;
}

int OverlayFileSystem::ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  const int rc = real_.ListDirectory(directory, names);
  if (rc < 0) return rc;
  // Corrects the real names by the nodes: with a and b on disk, a removed and c created, the
  // result is b and c.
  for (const auto& [path, node] : nodes_) {
    if (DirectoryOf(path) != directory) continue;
    const std::string leaf = Leaf(path);
    const auto at = std::find(names->begin(), names->end(), leaf);
    if (node.exists && at == names->end()) names->push_back(leaf);
    if (!node.exists && at != names->end()) names->erase(at);
  }
  return 0;
}

std::optional<std::string> OverlayFileSystem::RealBytes(const std::string& path) {
  const int fd = real_.Open(path, kOpenRead | kOpenNonBlocking, 0);
  if (fd < 0) return std::nullopt;
  FileStatus status;
  std::string data;
  if (real_.Status(fd, &status) == 0 && status.is_regular()) ReadWhole(real_, fd, status.size, &data);
  real_.Close(fd);
  return data;
}

std::optional<std::string> OverlayFileSystem::Bytes(const std::string& path) {
  const auto found = nodes_.find(path);
  if (found == nodes_.end()) return RealBytes(path);
  if (!found->second.exists) return std::nullopt;
  return found->second.data;
}

bool OverlayFileSystem::Changed(const std::string& path) {
  if (nodes_.find(path) == nodes_.end()) return false;
  // Compares content only: a file rewritten with the same bytes, or created and removed again, is
  // unchanged, while a new empty file differs from a missing one.
  return Bytes(path) != RealBytes(path);
}

}  // namespace mbx
