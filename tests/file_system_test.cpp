// The real file system seam, on whichever system the tests run: the same calls must give the same
// results and the same catalogue numbers on Linux and on Windows.
#include "runtime/file_system.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "test_support.h"
#if defined(_WIN32)
#include "runtime/windows_text.h"
#endif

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

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Whether two paths open on one file: the same device and inode.
::testing::AssertionResult SameFile(const std::string& a, const std::string& b) {
  const int fd_a = fs().Open(a, kOpenRead | kOpenNonBlocking, 0);
  const int fd_b = fs().Open(b, kOpenRead | kOpenNonBlocking, 0);
  FileStatus status_a, status_b;
  const bool opened = fd_a >= 0 && fd_b >= 0 && fs().Status(fd_a, &status_a) == 0 && fs().Status(fd_b, &status_b) == 0;
  if (fd_a >= 0) fs().Close(fd_a);
  if (fd_b >= 0) fs().Close(fd_b);
  if (!opened) return ::testing::AssertionFailure() << a << " (" << fd_a << ") or " << b << " (" << fd_b << ") fails";
  if (status_a.device != status_b.device || status_a.inode != status_b.inode) {
    return ::testing::AssertionFailure() << a << " and " << b << " are different files";
  }
  return ::testing::AssertionSuccess();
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

TEST(FileSystem, ResolveLinksGivesTheRealDirectoryAndTheOwnNameOfAFileOrDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "INBOX.ML", "mail");
  const std::string japanese = "\xE5\x8F\x97\xE4\xBF\xA1.ML";  // 受信.ML
  ASSERT_EQ(fs().Close(OpenOrFail(dir / japanese, kOpenReadWrite | kOpenCreate | kOpenExclusive)), 0);

  std::string root;
  ASSERT_EQ(fs().ResolveLinks(dir.path(), &root), 0);
  EXPECT_TRUE(SameFile(root, dir.path()));
#if defined(_WIN32)
  // A drive letter's path, without the \\?\ prefix, which a short path does not need.
  EXPECT_TRUE(root.size() > 3 && std::isalpha(static_cast<unsigned char>(root[0])) && root.substr(1, 2) == ":\\")
      << root;
#else
  EXPECT_EQ(root, std::filesystem::canonical(dir.path()).string());
#endif

  const struct {
    std::string path;
    std::string name;  // in `root`
  } cases[] = {
      {dir / "INBOX.ML", "INBOX.ML"},
      {dir / japanese, japanese},
      {dir / "sub", "sub"},
      {dir / "sub/../INBOX.ML", "INBOX.ML"},
      {dir / "sub/.", "sub"},
  };
  for (const auto& c : cases) {
    std::string resolved;
    ASSERT_EQ(fs().ResolveLinks(c.path, &resolved), 0) << c.path;
    EXPECT_EQ(resolved, root + kSeparator + c.name) << c.path;
    EXPECT_TRUE(SameFile(resolved, c.path));
  }

  // A relative name is looked up in the working directory.
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(fs().ChangeDirectory(dir / "sub"), 0);
  std::string relative;
  const int rc = fs().ResolveLinks("../INBOX.ML", &relative);
  std::filesystem::current_path(before);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(relative, root + kSeparator + "INBOX.ML");

  for (const std::string& missing : {dir / "none.ml", dir / "gone/INBOX.ML"}) {
    std::string resolved;
    EXPECT_EQ(fs().ResolveLinks(missing, &resolved), -ENOENT) << missing;
  }
}

TEST(FileSystem, ResolveLinksOfAFileThatARunHoldsLocked) {
  TempDir dir;
  WriteFile(dir / "INBOX.ML", "mail");
  WriteFile(dir / "SENT.ML", "mail");
  const int run = OpenOrFail(dir / "INBOX.ML", kOpenRead);
  ASSERT_EQ(fs().LockExclusive(run), 0);
  const int check = OpenOrFail(dir / "SENT.ML", kOpenRead);
  ASSERT_EQ(fs().LockShared(check), 0);
  for (const char* name : {"INBOX.ML", "SENT.ML"}) {
    std::string resolved;
    ASSERT_EQ(fs().ResolveLinks(dir / name, &resolved), 0) << name;
    EXPECT_TRUE(SameFile(resolved, dir / name));
  }
  // The locks still hold.
  const int second = OpenOrFail(dir / "INBOX.ML", kOpenRead);
  EXPECT_LT(fs().LockExclusive(second), 0);
  ASSERT_EQ(fs().Close(second), 0);
  ASSERT_EQ(fs().Close(check), 0);
  ASSERT_EQ(fs().Close(run), 0);
}

#if !defined(_WIN32)
TEST(FileSystem, ResolveLinksFollowsEverySymbolicLinkOnTheWay) {
  TempDir dir;
  std::filesystem::create_directory(dir / "box");
  std::filesystem::create_directory(dir / "other");
  WriteFile(dir / "other/TARGET.ML", "mail");
  std::filesystem::create_symlink("../other/TARGET.ML", dir / "box/relative.ml");
  std::filesystem::create_symlink(dir / "other/TARGET.ML", dir / "box/absolute.ml");
  std::filesystem::create_symlink("relative.ml", dir / "box/chain.ml");
  std::filesystem::create_directory_symlink("other", dir / "linked");
  std::filesystem::create_symlink("../other/NONE.ML", dir / "box/dangling.ml");
  std::filesystem::create_symlink("../linked/NONE.ML", dir / "box/dangling_through_directory.ml");
  std::filesystem::create_symlink("loop.ml", dir / "box/loop.ml");
  const std::string root = std::filesystem::canonical(dir.path()).string();

  const struct {
    std::string path;
    int rc;
    std::string real;  // the file it leads to, in `root`
  } cases[] = {
      {dir / "box/relative.ml", 0, "other/TARGET.ML"},
      {dir / "box/absolute.ml", 0, "other/TARGET.ML"},
      {dir / "box/chain.ml", 0, "other/TARGET.ML"},
      {dir / "linked/TARGET.ML", 0, "other/TARGET.ML"},
      {dir / "linked", 0, "other"},
      {dir / "box/dangling.ml", -ENOENT, ""},
      {dir / "box/dangling_through_directory.ml", -ENOENT, ""},
      {dir / "box/loop.ml", -ELOOP, ""},
  };
  for (const auto& c : cases) {
    std::string resolved;
    ASSERT_EQ(fs().ResolveLinks(c.path, &resolved), c.rc) << c.path;
    if (c.rc != 0) continue;
    EXPECT_EQ(resolved, root + "/" + c.real) << c.path;
    EXPECT_TRUE(SameFile(resolved, dir / c.real));
  }
}
#endif

#if defined(_WIN32)
TEST(FileSystem, AFinalPathLosesItsVerbatimPrefixOnlyWhereThePlainFormIsShortAndMeansTheSame) {
  // Names that make the plain form exactly one shorter than MAX_PATH, and exactly MAX_PATH long.
  const std::wstring fits(MAX_PATH - 1 - 3, L'a');  // after C:\ (3)
  const std::wstring too_long(MAX_PATH - 3, L'a');
  const std::wstring unc_fits(MAX_PATH - 1 - 15, L'u');  // after \\server\share\ (15)
  const std::wstring unc_too_long(MAX_PATH - 15, L'u');
  const struct {
    std::wstring final_path;
    std::wstring expected;
  } cases[] = {
      {L"\\\\?\\C:\\mail\\INBOX.ML", L"C:\\mail\\INBOX.ML"},
      {L"\\\\?\\C:\\", L"C:\\"},
      {L"\\\\?\\UNC\\server\\share\\INBOX.ML", L"\\\\server\\share\\INBOX.ML"},
      {L"\\\\?\\C:\\" + fits, L"C:\\" + fits},
      {L"\\\\?\\C:\\" + too_long, L"\\\\?\\C:\\" + too_long},
      {L"\\\\?\\UNC\\server\\share\\" + unc_fits, L"\\\\server\\share\\" + unc_fits},
      {L"\\\\?\\UNC\\server\\share\\" + unc_too_long, L"\\\\?\\UNC\\server\\share\\" + unc_too_long},
      // Only the prefix keeps these names what they are.
      {L"\\\\?\\C:\\mail\\NUL", L"\\\\?\\C:\\mail\\NUL"},
      {L"\\\\?\\C:\\mail\\INBOX.", L"\\\\?\\C:\\mail\\INBOX."},
      {L"\\\\?\\C:\\mail\\INBOX ", L"\\\\?\\C:\\mail\\INBOX "},
      // A volume without a drive letter has no other form.
      {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\INBOX.ML",
       L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\INBOX.ML"},
      {L"C:\\mail\\INBOX.ML", L"C:\\mail\\INBOX.ML"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutVerbatimPrefix(c.final_path), c.expected) << c.final_path.size();
}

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
