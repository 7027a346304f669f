// The overlay that --check runs over, on the real file system of whichever system the tests run
// on: it locks the mail file as a check does, keeps every change in memory, and writes nothing.
#include "runtime/file_system/overlay_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace mbx {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The read handle holds the lock through the whole rewrite, so the overlay must let a second
// handle to the same name write while the first is still locked.
TEST(OverlayFileSystem, ALockedMailFileIsRewrittenInMemoryOnlyAndTheRealOneStaysAsItWas) {
  TempDir dir;
  const std::string mail = dir / "BOX.ML";
  WriteFile(mail, "old mail");
  OverlayFileSystem overlay;
  const int lock = overlay.Open(mail, kOpenRead | kOpenNonBlocking, 0);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(overlay.LockExclusive(lock), 0);
  // What the replacement does: open the locked file by its name for writing, write, shorten.
  const int writer = overlay.Open(mail, kOpenReadWrite | kOpenNonBlocking, 0);
  ASSERT_GE(writer, 0);
  // Three bytes over the eight of "old mail" would leave "new mail"; only the shortening to 3
  // below makes the content "new".
  ASSERT_EQ(overlay.WriteAt(writer, "new", 3, 0), 3);
  ASSERT_EQ(overlay.Truncate(writer, 3), 0);
  ASSERT_EQ(overlay.Sync(writer), 0);
  ASSERT_EQ(overlay.Close(writer), 0);
  // A companion created beside it exists only here.
  const int index = overlay.Open(dir / "BOX.v$$", kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, 0644);
  ASSERT_GE(index, 0);
  // The length is passed explicitly because the data holds zero bytes, at which a string length
  // would stop after 1.
  ASSERT_EQ(overlay.Append(index, "\x01\x00\x00\x00", 4), 4);
  ASSERT_EQ(overlay.Close(index), 0);

  EXPECT_EQ(overlay.Bytes(mail), std::optional<std::string>("new"));
  EXPECT_TRUE(overlay.Changed(mail));
  EXPECT_TRUE(overlay.Changed(dir / "BOX.v$$"));
  // Changed asks the overlay, while this looks on the real disk, so the two together show that the
  // companion lives in memory alone.
  EXPECT_FALSE(testing::Exists(dir / "BOX.v$$"));
  // The lock goes before the real file is read back, since where locks are mandatory a read
  // through another handle could be refused.
  ASSERT_EQ(overlay.Close(lock), 0);
  EXPECT_EQ(ReadFile(mail), "old mail");
}

TEST(OverlayFileSystem, AFileHeldInMemoryOpensAsARealOneWould) {
  TempDir dir;
  const std::string index = dir / "BOX.v$$";
  const int create = kOpenReadWrite | kOpenCreate | kOpenExclusive;
  OverlayFileSystem overlay;
  const int fd = overlay.Open(index, create, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(overlay.Append(fd, "abc", 3), 3);
  ASSERT_EQ(overlay.Close(fd), 0);
  // No such file is on disk, so the exclusive create can fail only if the overlay counts its own
  // files as existing.
  EXPECT_EQ(overlay.Open(index, create, 0644), -EEXIST);
  // Without the exclusive flag the same create opens the existing file and must not empty it:
  // "abc" is still there below.
  const int again = overlay.Open(index, kOpenReadWrite | kOpenCreate, 0644);
  ASSERT_GE(again, 0);
  ASSERT_EQ(overlay.Close(again), 0);
  EXPECT_EQ(overlay.Bytes(index), std::optional<std::string>("abc"));
  ASSERT_EQ(overlay.Remove(index), 0);
  EXPECT_EQ(overlay.Open(index, kOpenReadWrite, 0), -ENOENT);
  // A create after a removal starts afresh: size 0 rather than the earlier 3, and mode 0600 rather
  // than 0644.
  const int created = overlay.Open(index, create, 0600);
  ASSERT_GE(created, 0);
  FileStatus status;
  ASSERT_EQ(overlay.Status(created, &status), 0);
  EXPECT_EQ(status.size, 0u);
  EXPECT_EQ(status.mode & 0777, 0600u);
  ASSERT_EQ(overlay.Close(created), 0);
  EXPECT_FALSE(testing::Exists(index));
}

TEST(OverlayFileSystem, ACheckMeetsARunsLockAsALockedFile) {
  TempDir dir;
  const std::string mail = dir / "BOX.ML";
  WriteFile(mail, "mail");
  FileSystem& real = RealFileSystem();
  const int run = real.Open(mail, kOpenRead, 0);
  ASSERT_GE(run, 0);
  // The lock is taken on the real file system, so the overlay meets it only if its own
  // LockExclusive reaches the real file. Both handles belong to one process, so the lock must
  // conflict between handles, not just between processes.
  ASSERT_EQ(real.LockExclusive(run), 0);
  OverlayFileSystem overlay;
  const int check = overlay.Open(mail, kOpenRead | kOpenNonBlocking, 0);
  ASSERT_GE(check, 0);
  const int rc = overlay.LockExclusive(check);
  ASSERT_LT(rc, 0);
  // Calls return a negated error number, hence the sign change before the lookup.
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kLock), 70);
  ASSERT_EQ(overlay.Close(check), 0);
  ASSERT_EQ(real.Close(run), 0);
}

TEST(OverlayFileSystem, AReadOnlyMailFileAnswersAWritingOpenAsItWouldARun) {
  TempDir dir;
  const std::string mail = dir / "BOX.ML";
  WriteFile(mail, "mail");
  FileSystem& real = RealFileSystem();
  const int fd = real.Open(mail, kOpenRead, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(real.ChangeMode(fd, 0444), 0);
  ASSERT_EQ(real.Close(fd), 0);
  // What a run would be told (root is let write whatever the bits say).
  const int real_writer = real.Open(mail, kOpenReadWrite | kOpenNonBlocking, 0);
  if (real_writer >= 0) {
    ASSERT_EQ(real.Close(real_writer), 0);
  }
  // Root may get a valid handle here, which is no error number to look up.
  if (!real.RunningAsRoot()) {
    EXPECT_EQ(FatalErrorNumberFor(-real_writer, FileOperation::kOpenForWriting), 75);
  }

  OverlayFileSystem overlay;
  const int lock = overlay.Open(mail, kOpenRead | kOpenNonBlocking, 0);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(overlay.LockExclusive(lock), 0);
  const int writer = overlay.Open(mail, kOpenReadWrite | kOpenNonBlocking, 0);
  // Handle numbers may differ between the two file systems, so on success only the outcome is
  // compared; on failure the error must match exactly.
  EXPECT_EQ(writer >= 0, real_writer >= 0);
  if (writer >= 0) {
    ASSERT_EQ(overlay.Close(writer), 0);
  } else {
    EXPECT_EQ(writer, real_writer);
  }
  ASSERT_EQ(overlay.Close(lock), 0);
  // The file is opened for reading because its mode still forbids writing. Some systems refuse to
  // delete a read-only file, so the write bit is put back before the directory goes.
  const int restore = real.Open(mail, kOpenRead, 0);
  ASSERT_EQ(real.ChangeMode(restore, 0644), 0);
  ASSERT_EQ(real.Close(restore), 0);
  EXPECT_EQ(ReadFile(mail), "mail");
}

}  // namespace
}  // namespace mbx
