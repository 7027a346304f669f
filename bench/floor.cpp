// The durable floors the benchmark sets mbxorder against, for a mail file in the current
// directory. Both copy with 8 MiB buffers, so that neither is slowed by small reads or writes.
//
//   floor replace FILE   copy FILE to FILE.new, fsync it, rename it over FILE, fsync the directory:
//                        the cheapest durable way to give FILE new contents
//   floor inplace FILE   copy FILE to FILE.tmp, fsync it, copy it back over FILE from offset 0,
//                        truncate FILE to that length, fsync FILE, remove FILE.tmp, fsync the
//                        directory: what a durable rewrite of FILE in place, through a synced
//                        copy, has to pay at least
//
// Exits 0, or prints what failed and exits 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kBuffer = std::size_t{8} << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

int OpenOrFail(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) Fail("open " + path);
  return fd;
}

void WriteAll(int fd, const char* bytes, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write " + path);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Copies all of `from` (from its start) to `to` at its current offset; returns the bytes copied.
off_t Copy(int from, int to, char* buffer, const std::string& from_path, const std::string& to_path) {
  off_t total = 0;
  for (;;) {
    const ssize_t n = read(from, buffer, kBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read " + from_path);
    }
    if (n == 0) return total;
    WriteAll(to, buffer, static_cast<std::size_t>(n), to_path);
    total += n;
  }
}

void SyncOrFail(int fd, const std::string& path) {
  if (fsync(fd) < 0) Fail("fsync " + path);
}

void CloseOrFail(int fd, const std::string& path) {
  if (close(fd) < 0) Fail("close " + path);
}

void SyncDirectory() {
  const int fd = OpenOrFail(".", O_RDONLY | O_DIRECTORY);
  SyncOrFail(fd, ".");
  CloseOrFail(fd, ".");
}

// A synced copy of `path` at `copy`.
void SyncedCopy(const std::string& path, const std::string& copy, char* buffer) {
  const int in = OpenOrFail(path, O_RDONLY);
  const int out = OpenOrFail(copy, O_WRONLY | O_CREAT | O_TRUNC);
  Copy(in, out, buffer, path, copy);
  SyncOrFail(out, copy);
  CloseOrFail(out, copy);
  CloseOrFail(in, path);
}

void Replace(const std::string& path, char* buffer) {
  const std::string copy = path + ".new";
  SyncedCopy(path, copy, buffer);
  if (rename(copy.c_str(), path.c_str()) < 0) Fail("rename " + copy);
  SyncDirectory();
}

void InPlace(const std::string& path, char* buffer) {
  const std::string copy = path + ".tmp";
  SyncedCopy(path, copy, buffer);
  const int in = OpenOrFail(copy, O_RDONLY);
  const int out = OpenOrFail(path, O_WRONLY);
  const off_t length = Copy(in, out, buffer, copy, path);
  if (ftruncate(out, length) < 0) Fail("ftruncate " + path);
  SyncOrFail(out, path);
  CloseOrFail(out, path);
  CloseOrFail(in, copy);
  if (unlink(copy.c_str()) < 0) Fail("unlink " + copy);
  SyncDirectory();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "replace" && mode != "inplace") {
    std::fprintf(stderr, "usage: floor replace|inplace FILE\n");
    return 2;
  }
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  if (mode == "replace") {
    Replace(argv[2], buffer.get());
  } else {
    InPlace(argv[2], buffer.get());
  }
  return 0;
}
