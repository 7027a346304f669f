// The real file system seam, on whichever system the tests run: the same calls must give the same
// results and the same catalogue numbers on Linux and on Windows.
#include "runtime/file_system.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace mbx {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

FileSystem& fs() { return RealFileSystem(); }

int OpenOrFail(const std::string& path, int flags, unsigned mode = 0644) {
  const int fd = fs().Open(path, flags, mode);
  EXPECT_GE(fd, 0) << path << " flags " << flags << " gave " << fd;
  return fd;
}

TEST(FileSystem, AppendWritesAtItsOwnPositionWhichReadAtAndWriteAtLeaveAlone) {
  TempDir dir;
  const int fd = OpenOrFail(dir / "a.bin", kOpenReadWrite | kOpenCreate | kOpenExclusive);
  ASSERT_EQ(fs().Append(fd, "abc", 3), 3);
  ASSERT_EQ(fs().WriteAt(fd, "XY", 2, 10), 2);
  ASSERT_EQ(fs().Append(fd, "de", 2), 2);  // still right after "abc"
  char buffer[16] = {};
  ASSERT_EQ(fs().ReadAt(fd, buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_EQ(fs().ReadAt(fd, buffer, sizeof buffer, 12), 0);  // at the end: nothing, no error
  FileStatus status;
  ASSERT_EQ(fs().Status(fd, &status), 0);
  EXPECT_EQ(status.size, 12u);
  EXPECT_TRUE(status.is_regular());
  ASSERT_EQ(fs().Truncate(fd, 4), 0);
  ASSERT_EQ(fs().Sync(fd), 0);
  ASSERT_EQ(fs().Close(fd), 0);
  EXPECT_EQ(ReadFile(dir / "a.bin"), "abcd");
}

TEST(FileSystem, FailuresGiveTheSameCatalogueNumbersEverywhere) {
  TempDir dir;
  const int missing = fs().Open(dir / "none.ml", kOpenRead, 0);
  ASSERT_LT(missing, 0);
  EXPECT_EQ(FatalErrorNumberFor(-missing, FileOperation::kOpen), 53);
  const int removed = fs().Remove(dir / "none.ml");
  EXPECT_EQ(removed, -ENOENT);

  const int fd = OpenOrFail(dir / "new.v$$", kOpenReadWrite | kOpenCreate | kOpenExclusive);
  ASSERT_EQ(fs().Close(fd), 0);
  const int again = fs().Open(dir / "new.v$$", kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  ASSERT_LT(again, 0);
  EXPECT_EQ(FatalErrorNumberFor(-again, FileOperation::kCreate), 58);
}

TEST(FileSystem, WithoutTheOwnersWriteBitAFileCannotBeOpenedForWritingButCanBeRead) {
  TempDir dir;
  WriteFile(dir / "ro.ml", "text");
  int fd = OpenOrFail(dir / "ro.ml", kOpenRead);
  ASSERT_EQ(fs().ChangeMode(fd, 0444), 0);
  FileStatus status;
  ASSERT_EQ(fs().Status(fd, &status), 0);
  EXPECT_EQ(status.mode & 0222, 0u);
  // The lock is still taken on a file that only reads.
  EXPECT_EQ(fs().LockExclusive(fd), 0);
  ASSERT_EQ(fs().Close(fd), 0);

  if (!fs().RunningAsRoot()) {  // root writes whatever the bits say
    const int refused = fs().Open(dir / "ro.ml", kOpenReadWrite, 0);
    ASSERT_LT(refused, 0);
    EXPECT_EQ(FatalErrorNumberFor(-refused, FileOperation::kOpen), 75);
  }
  fd = OpenOrFail(dir / "ro.ml", kOpenRead);
  ASSERT_EQ(fs().ChangeMode(fd, 0644), 0);
  ASSERT_EQ(fs().Status(fd, &status), 0);
  EXPECT_NE(status.mode & 0200, 0u);
  ASSERT_EQ(fs().Close(fd), 0);
  fd = OpenOrFail(dir / "ro.ml", kOpenReadWrite);
  ASSERT_EQ(fs().Close(fd), 0);
}

TEST(FileSystem, ASecondLockOnTheSameFileIsRefusedAsAWriteProtectedFile) {
  TempDir dir;
  WriteFile(dir / "box.ml", "mail");
  const int first = OpenOrFail(dir / "box.ml", kOpenRead | kOpenNonBlocking);
  ASSERT_EQ(fs().ClearNonBlocking(first), 0);
  ASSERT_EQ(fs().LockExclusive(first), 0);
  const int second = OpenOrFail(dir / "box.ml", kOpenRead | kOpenNonBlocking);
  const int rc = fs().LockExclusive(second);
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kLock), 70);
  ASSERT_EQ(fs().Close(second), 0);

  // The holder itself still reads the file, and writes it through a descriptor of its own.
  const int reader = OpenOrFail(dir / "box.ml", kOpenRead);
  char buffer[4];
  EXPECT_EQ(fs().ReadAt(reader, buffer, 4, 0), 4);
  const int writer = OpenOrFail(dir / "box.ml", kOpenReadWrite);
  EXPECT_EQ(fs().WriteAt(writer, "M", 1, 0), 1);
  ASSERT_EQ(fs().Sync(writer), 0);
  FileStatus locked, written;
  ASSERT_EQ(fs().Status(first, &locked), 0);
  ASSERT_EQ(fs().Status(writer, &written), 0);
  EXPECT_EQ(locked.device, written.device);
  EXPECT_EQ(locked.inode, written.inode);
  ASSERT_EQ(fs().Close(writer), 0);
  ASSERT_EQ(fs().Close(reader), 0);
  ASSERT_EQ(fs().Close(first), 0);
  EXPECT_EQ(ReadFile(dir / "box.ml"), "Mail");

  // Released: another lock is granted.
  const int third = OpenOrFail(dir / "box.ml", kOpenRead);
  EXPECT_EQ(fs().LockExclusive(third), 0);
  ASSERT_EQ(fs().Close(third), 0);
}

TEST(FileSystem, SharedLocksAdmitEachOtherAndAnExclusiveLockExcludesThemBothWays) {
  TempDir dir;
  WriteFile(dir / "box.ml", "Mail");
  const int check = OpenOrFail(dir / "box.ml", kOpenRead);
  const int second_check = OpenOrFail(dir / "box.ml", kOpenRead);
  ASSERT_EQ(fs().LockShared(check), 0);
  EXPECT_EQ(fs().LockShared(second_check), 0);
  // A run meets the checks' locks as a locked file.
  const int run = OpenOrFail(dir / "box.ml", kOpenRead);
  int rc = fs().LockExclusive(run);
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kLock), 70);
  // A checker still reads the file under its lock.
  char buffer[4];
  EXPECT_EQ(fs().ReadAt(check, buffer, 4, 0), 4);
  ASSERT_EQ(fs().Close(check), 0);
  ASSERT_EQ(fs().Close(second_check), 0);

  // The checks gone, the run takes its lock; now a check meets it as a locked file.
  ASSERT_EQ(fs().LockExclusive(run), 0);
  const int late_check = OpenOrFail(dir / "box.ml", kOpenRead);
  rc = fs().LockShared(late_check);
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kLock), 70);
  ASSERT_EQ(fs().Close(late_check), 0);
  ASSERT_EQ(fs().Close(run), 0);
  EXPECT_EQ(ReadFile(dir / "box.ml"), "Mail");
}

TEST(FileSystem, ChangeDirectoryMovesWhereRelativeNamesAreLookedUp) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub" + "/INBOX.ML", "here");
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(fs().ChangeDirectory(dir / "sub"), 0);
  const int fd = fs().Open("INBOX.ML", kOpenRead, 0);
  std::filesystem::current_path(before);
  ASSERT_GE(fd, 0);
  char buffer[4];
  EXPECT_EQ(fs().ReadAt(fd, buffer, 4, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "here");
  ASSERT_EQ(fs().Close(fd), 0);

  int rc = fs().ChangeDirectory(dir / "missing");
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kOpen), 53);
  rc = fs().ChangeDirectory(dir / "sub" + "/INBOX.ML");
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kOpen), 76);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(FileSystem, DifferentFilesHaveDifferentIdentitiesAndOneFileKeepsItsOwn) {
  TempDir dir;
  WriteFile(dir / "one", "1");
  WriteFile(dir / "two", "2");
  FileStatus one, one_again, two, by_name;
  const int a = OpenOrFail(dir / "one", kOpenRead);
  const int b = OpenOrFail(dir / "one", kOpenRead);
  const int c = OpenOrFail(dir / "two", kOpenRead);
  ASSERT_EQ(fs().Status(a, &one), 0);
  ASSERT_EQ(fs().Status(b, &one_again), 0);
  ASSERT_EQ(fs().Status(c, &two), 0);
  ASSERT_EQ(fs().PathStatus(dir / "one", &by_name), 0);
  EXPECT_EQ(one.inode, one_again.inode);
  EXPECT_EQ(one.inode, by_name.inode);
  EXPECT_EQ(one.modified_ns, by_name.modified_ns);
  EXPECT_NE(one.inode, two.inode);
  EXPECT_EQ(one.links, 1u);
  for (int fd : {a, b, c}) ASSERT_EQ(fs().Close(fd), 0);
}

TEST(FileSystem, RenameReplacesItsTarget) {
  TempDir dir;
  WriteFile(dir / "B.ml_", "new");
  WriteFile(dir / "B.ml=", "old");
  ASSERT_EQ(fs().Rename(dir / "B.ml_", dir / "B.ml="), 0);
  ASSERT_EQ(fs().SyncDirectory(dir.path()), 0);
  EXPECT_EQ(ReadFile(dir / "B.ml="), "new");
  FileStatus status;
  EXPECT_EQ(fs().PathStatus(dir / "B.ml_", &status), -ENOENT);
}

TEST(FileSystem, ListsADirectorysEntriesWithoutDotAndDotDot) {
  TempDir dir;
  WriteFile(dir / "INBOX.ML", "a");
  WriteFile(dir / "SENT.ML", "b");
#if defined(_WIN32)
  // Hidden and system files are not the user's mail.
  WriteFile(dir / "HIDDEN.ML", "c");
  WriteFile(dir / "SYSTEM.ML", "d");
  std::wstring hidden, system;
  for (const char c : dir / "HIDDEN.ML") hidden += static_cast<wchar_t>(c);
  for (const char c : dir / "SYSTEM.ML") system += static_cast<wchar_t>(c);
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_SYSTEM));
#endif
  std::vector<std::string> names;
  ASSERT_EQ(fs().ListDirectory(dir.path(), &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INBOX.ML", "SENT.ML"}));
  const int rc = fs().ListDirectory(dir / "missing", &names);
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kList), 53);
}

TEST(FileSystem, NamesAreUtf8) {
  TempDir dir;
  const std::string name = "\xE5\x8F\x97\xE4\xBF\xA1.ML";  // 受信.ML
  const int fd = OpenOrFail(dir / name, kOpenReadWrite | kOpenCreate | kOpenExclusive);
  ASSERT_EQ(fs().Append(fd, "x", 1), 1);
  ASSERT_EQ(fs().Close(fd), 0);
  std::vector<std::string> names;
  ASSERT_EQ(fs().ListDirectory(dir.path(), &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{name});
  FileStatus status;
  ASSERT_EQ(fs().PathStatus(dir / name, &status), 0);
  EXPECT_EQ(status.size, 1u);
}

TEST(FileSystem, TheNullDeviceIsNoRegularFile) {
#if defined(_WIN32)
  const std::string null_device = "NUL";
#else
  const std::string null_device = "/dev/null";
#endif
  const int fd = OpenOrFail(null_device, kOpenRead | kOpenNonBlocking);
  FileStatus status;
  ASSERT_EQ(fs().Status(fd, &status), 0);
  EXPECT_EQ(status.type, FileType::kCharacterDevice);
  EXPECT_FALSE(status.is_regular());
  ASSERT_EQ(fs().Close(fd), 0);
}

#if defined(_WIN32)
TEST(FileSystem, WhileLockedNoOtherHandleCanWriteTheFile) {
  TempDir dir;
  WriteFile(dir / "box.ml", "mail");
  const int fd = OpenOrFail(dir / "box.ml", kOpenRead);
  ASSERT_EQ(fs().LockExclusive(fd), 0);
  std::wstring path;
  for (const char c : dir / "box.ml") path += static_cast<wchar_t>(c);
  const HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // Readers that let the holder write are still welcome.
  const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  ASSERT_EQ(fs().Close(fd), 0);
}
#endif

}  // namespace
}  // namespace mbx
