// ForEachPiece; ReadAll, WriteAll and CopyAll over a seam that transfers little at a time, is interrupted and
// fails where told; and the owner of an open descriptor.
#include "runtime/file_system/open_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fault_file_system.h"
#include "power_loss_file_system.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::FaultFileSystem;
using testing::PowerLossFileSystem;

// Transfers of at most `chunk` bytes; with `interrupt`, every other transfer is refused with
// -EINTR before it reaches the seam below; without `can_copy`, CopyRange answers -EXDEV, as
// between two file systems.
class ChoppyFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return Interrupted() ? -EINTR : FileSystemWrapper::ReadAt(fd, buffer, std::min(size, chunk), offset);
  }
  long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    return Interrupted() ? -EINTR : FileSystemWrapper::WriteAt(fd, buffer, std::min(size, chunk), offset);
  }
  long Append(int fd, const void* buffer, std::size_t size) override {
    return Interrupted() ? -EINTR : FileSystemWrapper::Append(fd, buffer, std::min(size, chunk));
  }
  long CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset, std::size_t size) override {
    if (Interrupted()) return -EINTR;
    if (!can_copy) return -EXDEV;
    return FileSystemWrapper::CopyRange(from, from_offset, to, to_offset, std::min(size, chunk));
  }

  std::size_t chunk = 3;
  bool interrupt = false;
  bool can_copy = true;

 private:
  bool Interrupted() { return interrupt && tick_++ % 2 == 0; }
  int tick_ = 0;
};

constexpr char kText[] = "0123456789abcdefghijklmnopqrstuvwxyz";  // 36 bytes

// "/source" holding kText and "/target" holding `target_bytes`, both open through the choppy seam,
// over the fault seam, over memory.
struct World {
  explicit World(const std::string& target_bytes = "") {
    memory.WriteWorldFile("/source", kText);
    memory.WriteWorldFile("/target", target_bytes);
    source = fs.Open("/source", kOpenRead, 0);
    target = fs.Open("/target", kOpenReadWrite, 0);
  }
  std::string Target() const { return memory.Bytes("/target").value(); }
  // The calls of `operation` that reached the fault seam.
  long Calls(const std::string& operation) const {
    return std::count_if(faults.log.begin(), faults.log.end(),
                         [&](const std::string& call) { return call.starts_with(operation + " "); });
  }

  PowerLossFileSystem memory;
  FaultFileSystem faults{memory};
  ChoppyFileSystem fs{faults};
  int source = -1, target = -1;
};

TEST(ReadAllWriteAll, GoOnAfterShortAndInterruptedTransfersUntilTheRangeOrTheFileEnds) {
  const struct {
    std::size_t chunk;
    bool interrupt;
  } seams[] = {{1, false}, {3, true}, {7, false}, {100, true}};
  for (const auto& seam : seams) {
    World world;
    world.fs.chunk = seam.chunk;
    world.fs.interrupt = seam.interrupt;
    const std::string name = "chunk " + std::to_string(seam.chunk) + (seam.interrupt ? ", interrupted" : "");
    char buffer[64] = {};
    IoResult read = ReadAll(world.fs, world.source, buffer, 20, 5);
    EXPECT_EQ(read.done, 20u) << name;
    EXPECT_EQ(read.error, 0) << name;
    EXPECT_EQ(std::string(buffer, 20), std::string(kText + 5, 20)) << name;
    read = ReadAll(world.fs, world.source, buffer, sizeof buffer, 30);  // past the end
    EXPECT_EQ(read.done, 6u) << name;
    EXPECT_EQ(read.error, 0) << name;

    IoResult written = WriteAll(world.fs, world.target, kText, 36, 4);
    EXPECT_EQ(written.done, 36u) << name;
    written = WriteAll(world.fs, world.target, "tail", 4, kAtEnd);
    EXPECT_EQ(written.done, 4u) << name;
    EXPECT_EQ(world.Target(), std::string(4, '\0') + kText + "tail") << name;
  }
}

// The failing call is the `fail_at`-th (from 1) of 3-byte transfers; the calls after it would
// succeed, so a loop that went on would be seen.
TEST(ReadAllWriteAll, AFailureEndsTheTransferWithWhatWasDoneBeforeIt) {
  const struct {
    const char* operation;
    int fail_at;
    std::size_t done;
  } cases[] = {{"ReadAt", 1, 0}, {"ReadAt", 3, 6}, {"WriteAt", 1, 0}, {"WriteAt", 4, 9}, {"Append", 2, 3}};
  for (const auto& c : cases) {
    World world;
    world.faults.FailOn(c.operation, "", EIO, c.fail_at);
    char buffer[36];
    const std::string op = c.operation;
    const IoResult result = op == "ReadAt"    ? ReadAll(world.fs, world.source, buffer, 36, 0)
                            : op == "WriteAt" ? WriteAll(world.fs, world.target, kText, 36, 0)
                                              : WriteAll(world.fs, world.target, kText, 36, kAtEnd);
    EXPECT_EQ(result.done, c.done) << op << " " << c.fail_at;
    EXPECT_EQ(result.error, -EIO) << op << " " << c.fail_at;
    if (op != "ReadAt") {
      EXPECT_EQ(world.Target(), std::string(kText, c.done)) << op << " " << c.fail_at;
    }
  }
}

// CopyAll copies through the seam's CopyRange; where the system cannot copy between the two files,
// from the point it said so through reads and writes; any other failure ends the copy.
TEST(CopyAll, CopiesInsideTheSystemOrThroughMemoryWhereItCannot) {
  const struct {
    int error;
    int fail_at;      // the CopyRange call that fails (0: none)
    bool falls_back;  // the rest goes through memory
  } cases[] = {
      {0, 0, false},         {EXDEV, 1, true}, {ENOSYS, 1, true},  {EINVAL, 3, true},
      {EOPNOTSUPP, 2, true}, {EIO, 1, false},  {ENOSPC, 4, false}, {EBADF, 2, false},
  };
  for (const auto& c : cases) {
    World world("ABCDEF");
    world.fs.interrupt = true;
    if (c.fail_at > 0) world.faults.FailOn("CopyRange", "", c.error, c.fail_at);
    const std::string name = std::to_string(c.error) + " at " + std::to_string(c.fail_at);
    const IoResult result = CopyAll(world.fs, world.source, 6, world.target, 3, 28);
    const std::size_t done = c.fail_at == 0 || c.falls_back ? 28 : static_cast<std::size_t>(c.fail_at - 1) * 3;
    EXPECT_EQ(result.done, done) << name;
    EXPECT_EQ(result.error, c.fail_at == 0 || c.falls_back ? 0 : -c.error) << name;
    EXPECT_FALSE(result.at_source) << name;
    std::string expected = "ABCDEF";
    expected.resize(std::max<std::size_t>(expected.size(), 3 + done));
    expected.replace(3, done, kText + 6, done);
    EXPECT_EQ(world.Target(), expected) << name;
    // The seam is asked once per chunk until it fails, and not again once it cannot copy.
    EXPECT_EQ(world.Calls("CopyRange"), c.fail_at == 0 ? 10 : c.fail_at) << name;
  }
}

// Copies of 10 bytes from `from`; a failing call fails once, so a copy that went on would be seen.
// Through memory, what a short write left unwritten is never counted as copied.
TEST(CopyAll, SaysWhetherTheSourceOrTheTargetStoppedIt) {
  const struct {
    const char* name;
    bool can_copy;
    const char* fail;  // the seam call that fails, or nullptr
    int nth;
    int error;
    std::int64_t from;
    std::size_t done;
    bool at_source;
  } cases[] = {
      {"the source ends", true, nullptr, 0, 0, 30, 6, true},
      {"the source ends, through memory", false, nullptr, 0, 0, 30, 6, true},
      {"a read fails", false, "ReadAt", 2, EIO, 0, 3, true},
      {"a write fails", false, "WriteAt", 3, ENOSPC, 0, 6, false},
  };
  for (const auto& c : cases) {
    World world;
    world.fs.can_copy = c.can_copy;
    if (c.fail) world.faults.FailOn(c.fail, "", c.error, c.nth);
    const IoResult result = CopyAll(world.fs, world.source, c.from, world.target, 0, 10);
    EXPECT_EQ(result.done, c.done) << c.name;
    EXPECT_EQ(result.error, -c.error) << c.name;
    EXPECT_EQ(result.at_source, c.at_source) << c.name;
    EXPECT_EQ(world.Target(), std::string(kText + c.from, c.done)) << c.name;
  }
}

// The one loop every block-wise copy goes through: whole pieces of kIoBlockSize from the start,
// the next one after what a piece took, none after a piece that took nothing.
TEST(ForEachPiece, GoesThroughTheRangeInPiecesAndStopsWhereAPieceTakesNothing) {
  constexpr auto kBlock = static_cast<std::int64_t>(kIoBlockSize);
  const struct {
    const char* what;
    std::int64_t start, end;
    std::function<std::size_t(std::int64_t, std::size_t)> take;  // of each piece offered
    std::vector<std::pair<std::int64_t, std::size_t>> offered;
    std::int64_t ended;
  } cases[] = {
      {"all taken", 7, 7 + 2 * kBlock + 5, [](std::int64_t, std::size_t size) { return size; },
       {{7, kIoBlockSize}, {7 + kBlock, kIoBlockSize}, {7 + 2 * kBlock, 5}}, 7 + 2 * kBlock + 5},
      {"an empty range", 4, 4, [](std::int64_t, std::size_t size) { return size; }, {}, 4},
      {"a short piece", 0, kBlock + 10, [](std::int64_t at, std::size_t size) { return at == 0 ? 10 : size; },
       {{0, kIoBlockSize}, {10, kIoBlockSize}}, kBlock + 10},
      {"a piece that takes nothing", 0, 3 * kBlock, [](std::int64_t at, std::size_t size) { return at == 0 ? size : 0; },
       {{0, kIoBlockSize}, {kBlock, kIoBlockSize}}, kBlock},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::int64_t, std::size_t>> offered;
    const std::int64_t ended = ForEachPiece(c.start, c.end, [&](std::int64_t at, std::size_t size) {
      offered.emplace_back(at, size);
      return c.take(at, size);
    });
    EXPECT_EQ(offered, c.offered) << c.what;
    EXPECT_EQ(ended, c.ended) << c.what;
  }
  EXPECT_EQ(kIoBlockSize % 512, 0u);  // pieces from a sector boundary end at one
}

TEST(OpenFile, ClosesItsDescriptorOnceWhoeverHoldsItLast) {
  World world;
  const auto open = [&] { return OpenFile(world.fs, world.fs.Open("/source", kOpenRead, 0), "/source"); };
  {
    OpenFile last;
    {
      OpenFile first = open();
      OpenFile second = std::move(first);
      EXPECT_FALSE(first.is_open());
      last = std::move(second);
      EXPECT_FALSE(second.is_open());
    }
    EXPECT_EQ(world.Calls("Close"), 0) << "an owner moved from closed the descriptor";
    char bytes[8];
    EXPECT_EQ(last.Read(bytes, sizeof bytes, 33), 3u);
    EXPECT_EQ(last.path(), "/source");
  }
  EXPECT_EQ(world.Calls("Close"), 1);
  {
    OpenFile held = open();
    held = open();
    EXPECT_EQ(world.Calls("Close"), 2) << "the descriptor held before the assignment";
    held.Close();
    EXPECT_FALSE(held.is_open());
    EXPECT_EQ(world.Calls("Close"), 3);
  }
  EXPECT_EQ(world.Calls("Close"), 3) << "closed again after Close";
  const int kept = open().Release();
  EXPECT_EQ(world.Calls("Close"), 3) << "closed after Release";
  EXPECT_EQ(world.fs.Close(kept), 0);
}

TEST(OpenFile, FailuresStopTheRunNamingThePath) {
  const struct {
    const char* name;
    const char* fail;  // the seam call that fails with EIO, or nullptr
    int number;
    std::function<void(OpenFile&)> call;
  } cases[] = {
      {"read", "ReadAt", 57, [](OpenFile& f) { char b[4]; f.Read(b, 4, 0); }},
      {"write", "WriteAt", 57, [](OpenFile& f) { f.Write("xyz", 3, 0); }},
      {"write accepted no further", nullptr, 61, [](OpenFile& f) { f.Write("xyz", 3, 0); }},
      {"close", "Close", 57, [](OpenFile& f) { f.Close(); }},
  };
  for (const auto& c : cases) {
    World world;
    OpenFile file(world.fs, world.target, "/target");
    if (c.fail) {
      world.faults.FailOn(c.fail, "", EIO);
    } else {
      world.fs.chunk = 0;
    }
    const auto error = testing::FatalErrorOf([&] { c.call(file); });
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->number(), c.number) << c.name;
    EXPECT_NE(error->detail().find("/target"), std::string::npos) << c.name << ": " << error->detail();
  }
}

}  // namespace
}  // namespace mbx
