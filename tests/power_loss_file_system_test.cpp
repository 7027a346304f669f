// The crash-simulating file system that the power-loss tests run the program over: what each kind
// of crash keeps, the seam's semantics the program relies on, locks and stops.
#include "power_loss_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mbx::testing {
namespace {

constexpr int kCreateNew = kOpenReadWrite | kOpenCreate | kOpenExclusive;

int Create(PowerLossFileSystem& fs, const std::string& path) { return fs.Open(path, kCreateNew, 0644); }

void Put(PowerLossFileSystem& fs, int fd, const std::string& bytes, std::int64_t offset = 0) {
  ASSERT_EQ(fs.WriteAt(fd, bytes.data(), bytes.size(), offset), static_cast<long>(bytes.size()));
}

// What the files of a small world hold after a crash: a missing entry is no file.
using World = std::map<std::string, std::optional<std::string>>;

World WorldOf(const PowerLossFileSystem& fs, const std::vector<std::string>& paths) {
  World world;
  for (const std::string& path : paths) world[path] = fs.Bytes(path);
  return world;
}

// Each row acts on /d/old ("old bytes", durable) and /e, and says what a kill and a power loss
// leave of /d/old, /d/new and /e/moved.
TEST(PowerLossFileSystemTest, AKillKeepsEveryChangeAndAPowerLossOnlyTheSyncedOnes) {
  const std::string old_bytes = "old bytes";
  const struct {
    const char* name;
    std::function<void(PowerLossFileSystem&)> act;
    World after_kill, after_power_loss;
  } cases[] = {
      {"a write into an old file, unsynced",
       [](PowerLossFileSystem& fs) {
         const int fd = fs.Open("/d/old", kOpenReadWrite, 0);
         Put(fs, fd, "NEW");
       },
       {{"/d/old", "NEW bytes"}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}},
       {{"/d/old", old_bytes}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a write into an old file, synced",
       [](PowerLossFileSystem& fs) {
         const int fd = fs.Open("/d/old", kOpenReadWrite, 0);
         Put(fs, fd, "NEW");
         ASSERT_EQ(fs.Sync(fd), 0);
       },
       {{"/d/old", "NEW bytes"}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}},
       {{"/d/old", "NEW bytes"}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a cut and an append, unsynced",
       [](PowerLossFileSystem& fs) {
         const int fd = fs.Open("/d/old", kOpenReadWrite, 0);
         ASSERT_EQ(fs.Truncate(fd, 3), 0);
         ASSERT_EQ(fs.Append(fd, "!", 1), 1);
       },
       {{"/d/old", "old!"}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}},
       {{"/d/old", old_bytes}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a new file, synced, its directory not",
       [](PowerLossFileSystem& fs) {
         const int fd = Create(fs, "/d/new");
         Put(fs, fd, "fresh");
         ASSERT_EQ(fs.Sync(fd), 0);
       },
       {{"/d/old", old_bytes}, {"/d/new", "fresh"}, {"/e/moved", std::nullopt}},
       {{"/d/old", old_bytes}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a new file, its directory synced, the file not",
       [](PowerLossFileSystem& fs) {
         const int fd = Create(fs, "/d/new");
         Put(fs, fd, "fresh");
         ASSERT_EQ(fs.SyncDirectory("/d"), 0);
       },
       {{"/d/old", old_bytes}, {"/d/new", "fresh"}, {"/e/moved", std::nullopt}},
       {{"/d/old", old_bytes}, {"/d/new", ""}, {"/e/moved", std::nullopt}}},
      {"a removal, unsynced",
       [](PowerLossFileSystem& fs) { ASSERT_EQ(fs.Remove("/d/old"), 0); },
       {{"/d/old", std::nullopt}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}},
       {{"/d/old", old_bytes}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a removal, synced",
       [](PowerLossFileSystem& fs) {
         ASSERT_EQ(fs.Remove("/d/old"), 0);
         ASSERT_EQ(fs.SyncDirectory("/d"), 0);
       },
       {{"/d/old", std::nullopt}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}},
       {{"/d/old", std::nullopt}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a rename, unsynced",
       [](PowerLossFileSystem& fs) { ASSERT_EQ(fs.Rename("/d/old", "/d/new"), 0); },
       {{"/d/old", std::nullopt}, {"/d/new", old_bytes}, {"/e/moved", std::nullopt}},
       {{"/d/old", old_bytes}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
      {"a rename, synced",
       [](PowerLossFileSystem& fs) {
         ASSERT_EQ(fs.Rename("/d/old", "/d/new"), 0);
         ASSERT_EQ(fs.SyncDirectory("/d"), 0);
       },
       {{"/d/old", std::nullopt}, {"/d/new", old_bytes}, {"/e/moved", std::nullopt}},
       {{"/d/old", std::nullopt}, {"/d/new", old_bytes}, {"/e/moved", std::nullopt}}},
      {"a rename between directories, only the target synced: two names",
       [](PowerLossFileSystem& fs) {
         ASSERT_EQ(fs.Rename("/d/old", "/e/moved"), 0);
         ASSERT_EQ(fs.SyncDirectory("/e"), 0);
       },
       {{"/d/old", std::nullopt}, {"/d/new", std::nullopt}, {"/e/moved", old_bytes}},
       {{"/d/old", old_bytes}, {"/d/new", std::nullopt}, {"/e/moved", old_bytes}}},
      {"a rename between directories, only the source synced: no name",
       [](PowerLossFileSystem& fs) {
         ASSERT_EQ(fs.Rename("/d/old", "/e/moved"), 0);
         ASSERT_EQ(fs.SyncDirectory("/d"), 0);
       },
       {{"/d/old", std::nullopt}, {"/d/new", std::nullopt}, {"/e/moved", old_bytes}},
       {{"/d/old", std::nullopt}, {"/d/new", std::nullopt}, {"/e/moved", std::nullopt}}},
  };
  for (const auto& c : cases) {
    for (const CrashMode mode : {CrashMode::kKill, CrashMode::kPowerLoss}) {
      PowerLossFileSystem fs;
      fs.WriteWorldFile("/d/old", old_bytes);
      fs.WriteWorldFile("/e/placeholder", "");
      c.act(fs);
      fs.Crash(mode);
      EXPECT_EQ(WorldOf(fs, {"/d/old", "/d/new", "/e/moved"}), mode == CrashMode::kKill ? c.after_kill : c.after_power_loss)
          << c.name << ", " << CrashModeName(mode);
      // A kill makes nothing durable: a power loss after it loses what one alone loses. After a
      // power loss everything is: a second one changes nothing.
      fs.Crash(CrashMode::kPowerLoss);
      EXPECT_EQ(WorldOf(fs, {"/d/old", "/d/new", "/e/moved"}), c.after_power_loss) << c.name << ", " << CrashModeName(mode);
    }
  }
}

TEST(PowerLossFileSystemTest, ATornCrashKeepsWholeBlocksAndAPrefixOfTheNameOperations) {
  constexpr std::size_t kBlock = PowerLossFileSystem::kBlockSize;
  const std::string old_bytes(4 * kBlock, 'o');
  // One write from the middle of block 1 to the middle of block 2; blocks 0 and 3 are not written.
  const std::string new_bytes = std::string(old_bytes).replace(kBlock + kBlock / 2, kBlock, std::string(kBlock, 'n'));
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  std::set<std::string> block_shapes;
  std::set<std::size_t> prefixes, grown_sizes;
  std::set<std::string> grown_blocks;
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    PowerLossFileSystem fs;
    fs.WriteWorldFile("/d/f", old_bytes);
    fs.WriteWorldFile("/d/g", "");
    fs.WriteWorldFile("/n/keep", "");
    const int f = fs.Open("/d/f", kOpenReadWrite, 0);
    Put(fs, f, std::string(kBlock, 'n'), kBlock + kBlock / 2);
    const int g = fs.Open("/d/g", kOpenReadWrite, 0);
    ASSERT_EQ(fs.Sync(g), 0);  // syncs g as it was, not f
    Put(fs, g, std::string(2 * kBlock, 'n'));
    for (const std::string& name : names) ASSERT_GE(Create(fs, "/n/" + name), 0);
    ASSERT_EQ(fs.Remove("/n/keep"), 0);
    fs.Crash(CrashMode::kTorn, seed);

    const std::string f_bytes = fs.Bytes("/d/f").value();
    ASSERT_EQ(f_bytes.size(), old_bytes.size()) << seed;
    std::string shape;
    for (std::size_t block = 0; block < 4; ++block) {
      const std::string bytes = f_bytes.substr(block * kBlock, kBlock);
      const bool is_old = bytes == old_bytes.substr(block * kBlock, kBlock);
      ASSERT_TRUE(is_old || bytes == new_bytes.substr(block * kBlock, kBlock)) << "block " << block << " is torn inside, seed " << seed;
      if (block == 0 || block == 3) {
        EXPECT_TRUE(is_old) << "block " << block << " was never written, seed " << seed;
      }
      shape += is_old ? 'o' : 'n';
    }
    block_shapes.insert(shape);

    // A file that grew: its old size or its new one, and a dropped block past the old size reads as
    // zeros.
    const std::string g_bytes = fs.Bytes("/d/g").value();
    grown_sizes.insert(g_bytes.size());
    ASSERT_TRUE(g_bytes.empty() || g_bytes.size() == 2 * kBlock) << seed;
    for (std::size_t block = 0; block * kBlock < g_bytes.size(); ++block) {
      const std::string bytes = g_bytes.substr(block * kBlock, kBlock);
      EXPECT_TRUE(bytes == std::string(kBlock, 'n') || bytes == std::string(kBlock, '\0')) << seed;
      grown_blocks.insert(bytes);
    }

    // The names: the durable "keep", then a, b, c, d created and "keep" removed, in that order;
    // what is left is the outcome of a prefix of those operations.
    std::vector<std::string> left = fs.Names("/n");
    std::vector<std::string> expected = {"keep"};
    std::size_t prefix = 0;
    while (left != expected && prefix < names.size()) expected.push_back(names[prefix++]);
    if (left != expected) {
      expected.erase(expected.begin());
      ++prefix;
    }
    ASSERT_EQ(left, expected) << "not a prefix of the name operations, seed " << seed;
    prefixes.insert(prefix);
  }
  // Over the seeds, blocks 1 and 2 each come out both ways, as do the size and the prefix.
  EXPECT_GE(block_shapes.size(), 3u);
  EXPECT_TRUE(block_shapes.count("oooo") && block_shapes.count("onno")) << block_shapes.size();
  EXPECT_EQ(grown_sizes.size(), 2u);
  EXPECT_EQ(grown_blocks.size(), 2u) << "a kept block and a dropped one, reading as zeros";
  EXPECT_GE(prefixes.size(), 4u);
  EXPECT_TRUE(prefixes.count(0) && prefixes.count(names.size() + 1));
}

TEST(PowerLossFileSystemTest, LocksConflictLikeFlockAndEndWithTheirDescriptorOrTheProcess) {
  PowerLossFileSystem fs;
  fs.WriteWorldFile("/m/a.ml", "x");
  const int first = fs.Open("/m/a.ml", kOpenRead, 0);
  const int second = fs.Open("/m/a.ml", kOpenRead, 0);
  EXPECT_EQ(fs.LockShared(first), 0);
  EXPECT_EQ(fs.LockShared(second), 0);
  EXPECT_EQ(fs.LockExclusive(second), -EWOULDBLOCK);
  EXPECT_FALSE(fs.DeliverLocked("/m/a.ml", "y"));
  EXPECT_EQ(fs.Close(first), 0);
  EXPECT_EQ(fs.LockExclusive(second), 0);  // the shared lock went with its descriptor
  const int third = fs.Open("/m/a.ml", kOpenReadWrite, 0);
  EXPECT_EQ(fs.LockShared(third), -EWOULDBLOCK);
  EXPECT_EQ(fs.LockExclusive(third), -EWOULDBLOCK);
  EXPECT_FALSE(fs.DeliverLocked("/m/a.ml", "y"));
  EXPECT_EQ(fs.Bytes("/m/a.ml"), "x");
  fs.Crash(CrashMode::kKill);
  FileStatus status;
  EXPECT_EQ(fs.Status(second, &status), -EBADF) << "every descriptor is closed";
  EXPECT_TRUE(fs.DeliverLocked("/m/a.ml", "y"));
  EXPECT_EQ(fs.Bytes("/m/a.ml"), "xy");
  EXPECT_EQ(fs.LockExclusive(fs.Open("/m/a.ml", kOpenRead, 0)), 0);
  // A delivery is synced: a power loss keeps it.
  PowerLossFileSystem other;
  other.WriteWorldFile("/m/a.ml", "x");
  ASSERT_TRUE(other.DeliverLocked("/m/a.ml", "y"));
  other.Crash(CrashMode::kPowerLoss);
  EXPECT_EQ(other.Bytes("/m/a.ml"), "xy");
}

TEST(PowerLossFileSystemTest, AStopRefusesItsOperationAndEveryCallAfterAndOnlyChangesCount) {
  for (const bool by_name : {false, true}) {
    PowerLossFileSystem fs;
    fs.WriteWorldFile("/m/a", "abc");
    if (by_name) {
      fs.StopBefore("WriteAt", "/m/b", 2);
    } else {
      fs.StopAt(4);
    }
    const int a = fs.Open("/m/a", kOpenReadWrite, 0);  // not counted: no kOpenCreate
    FileStatus status;
    char byte;
    ASSERT_EQ(fs.ReadAt(a, &byte, 1, 0), 1);
    ASSERT_EQ(fs.LockExclusive(a), 0);
    const int b = Create(fs, "/m/b");  // 1
    ASSERT_GE(b, 0);
    ASSERT_EQ(fs.Status(b, &status), 0);
    Put(fs, b, "one");  // 2
    std::vector<std::string> names;
    ASSERT_EQ(fs.ListDirectory("/m", &names), 0);
    ASSERT_EQ(fs.Sync(b), 0);  // 3
    EXPECT_FALSE(fs.stopped());
    EXPECT_EQ(fs.WriteAt(b, "two", 3, 3), -EIO);  // 4
    EXPECT_TRUE(fs.stopped());
    EXPECT_EQ(fs.operations(), 4);
    EXPECT_EQ(fs.operation_log(),
              (std::vector<std::string>{"Open /m/b", "WriteAt /m/b", "Sync /m/b", "WriteAt /m/b"}));
    // Everything after fails and changes nothing.
    EXPECT_EQ(fs.ReadAt(a, &byte, 1, 0), -EIO);
    EXPECT_EQ(fs.PathStatus("/m/a", &status), -EIO);
    EXPECT_EQ(fs.Remove("/m/a"), -EIO);
    EXPECT_EQ(fs.Close(b), -EIO);
    EXPECT_EQ(fs.ListDirectory("/m", &names), -EIO);
    EXPECT_EQ(fs.operations(), 4);
    fs.Crash(CrashMode::kKill);
    EXPECT_EQ(fs.operations(), 0);
    EXPECT_EQ(fs.Bytes("/m/b"), "one") << by_name;
    EXPECT_EQ(fs.Bytes("/m/a"), "abc");
    EXPECT_EQ(fs.LockExclusive(fs.Open("/m/a", kOpenRead, 0)), 0) << "the stop is lifted, the lock gone";
  }
}

TEST(PowerLossFileSystemTest, NamesLinksAndDescriptorsBehaveAsTheProgramExpects) {
  PowerLossFileSystem fs;
  fs.WriteWorldFile("/m/d2/real.ml", "text");
  ASSERT_TRUE(fs.Symlink("../d2/real.ml", "/m/d1/x.ml"));
  ASSERT_TRUE(fs.Symlink("/m/nowhere", "/m/d1/dangling.ml"));
  ASSERT_EQ(fs.EnterDirectory("/m/d1"), 0);
  FileStatus link, target;
  ASSERT_EQ(fs.PathStatus("x.ml", &link), 0);
  EXPECT_EQ(link.type, FileType::kSymbolicLink);
  ASSERT_EQ(fs.PathStatus("../d2/real.ml", &target), 0);
  EXPECT_EQ(target.type, FileType::kRegular);
  EXPECT_EQ(target.size, 4u);
  EXPECT_EQ(target.links, 1u);
  EXPECT_NE(link.inode, target.inode);
  std::string resolved;
  ASSERT_EQ(fs.ResolveLinks("x.ml", &resolved), 0);
  EXPECT_EQ(resolved, "/m/d2/real.ml");
  EXPECT_EQ(fs.ResolveLinks("dangling.ml", &resolved), -ENOENT);
  EXPECT_EQ(fs.Open("dangling.ml", kOpenRead, 0), -ENOENT);
  EXPECT_EQ(fs.Open("x.ml", kOpenRead | kOpenNoFollow, 0), -ELOOP);
  EXPECT_EQ(fs.Open("x.ml", kCreateNew, 0644), -EEXIST);
  EXPECT_EQ(fs.Open("x.ml", kOpenRead | kOpenDirectory, 0), -ENOTDIR);
  EXPECT_EQ(fs.Open("..", kOpenReadWrite, 0), -EISDIR);
  EXPECT_GE(fs.Open(".", kOpenRead | kOpenDirectory, 0), 0);

  // Through the link: the target's identity, its times changed by every write and cut.
  const int fd = fs.Open("x.ml", kOpenReadWrite, 0);
  FileStatus before, after;
  ASSERT_EQ(fs.Status(fd, &before), 0);
  EXPECT_EQ(before.inode, target.inode);
  EXPECT_EQ(before.device, target.device);
  fs.SetMaxWrite(3);
  EXPECT_EQ(fs.Append(fd, "12345", 5), 3) << "a short write";
  ASSERT_EQ(fs.Status(fd, &after), 0);
  EXPECT_GT(after.modified_ns, before.modified_ns);
  ASSERT_EQ(fs.Truncate(fd, 7), 0);
  ASSERT_EQ(fs.Status(fd, &before), 0);
  EXPECT_GT(before.modified_ns, after.modified_ns);
  EXPECT_EQ(fs.Bytes("/m/d2/real.ml"), "text123");

  const int read_only = fs.Open("x.ml", kOpenRead, 0);
  EXPECT_EQ(fs.WriteAt(read_only, "z", 1, 0), -EBADF);
  EXPECT_EQ(fs.Append(read_only, "z", 1), -EBADF);
  EXPECT_EQ(fs.Truncate(read_only, 0), -EBADF);
  EXPECT_EQ(fs.Close(12345), -EBADF);

  // A created file gets the mode less the umask; a second name counts as a link; removing a name
  // keeps an open file readable.
  const int created = fs.Open("new.ml", kCreateNew, 0666);
  FileStatus status;
  ASSERT_EQ(fs.Status(created, &status), 0);
  EXPECT_EQ(status.mode, 0644u);
  EXPECT_EQ(fs.ChangeMode(created, 0600), 0);
  ASSERT_EQ(fs.PathStatus("new.ml", &status), 0);
  EXPECT_EQ(status.mode, 0600u);
  EXPECT_EQ(fs.ChangeOwner(created, 0, 0), -EPERM);
  ASSERT_EQ(fs.Rename("/m/d2/real.ml", "/m/d1/moved.ml"), 0);
  EXPECT_EQ(fs.Open("x.ml", kOpenRead, 0), -ENOENT) << "the link dangles now";
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDirectory(".", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"x.ml", "dangling.ml", "new.ml", "moved.ml"}));
  ASSERT_EQ(fs.Remove("moved.ml"), 0);
  char bytes[8] = {};
  EXPECT_EQ(fs.ReadAt(fd, bytes, sizeof bytes, 0), 7);
  ASSERT_EQ(fs.Status(fd, &status), 0);
  EXPECT_EQ(status.links, 0u);
  EXPECT_EQ(fs.Remove("moved.ml"), -ENOENT);
  EXPECT_EQ(fs.ListDirectory("new.ml", &names), -ENOTDIR);
  EXPECT_EQ(fs.EnterDirectory("/m/none"), -ENOENT);
  EXPECT_FALSE(fs.RunningAsRoot());
}

}  // namespace
}  // namespace mbx::testing
