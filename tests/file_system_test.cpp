// The real file system seam, on whichever system the tests run: the same calls must give the same
// results and the same catalogue numbers on Linux and on Windows.
#include "runtime/file_system/file_system.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "mail_file/mail_lock.h"
#include "test_support.h"

namespace mbx {
namespace {

#if defined(_WIN32)
using testing::OtherProgram;
using testing::WidePath;
#endif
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
  // The same -errno everywhere (flock's), which a caller may wait on.
  ASSERT_EQ(rc, -EWOULDBLOCK);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kLock), 70);
  const auto refusal = testing::FatalErrorOf([&] { FileFailure(rc, FileOperation::kLock, "box.ml", place::kLockMailFile); });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->detail(), "box.ml is locked by another process");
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

TEST(FileSystem, EnterDirectoryMovesWhereRelativeNamesAreLookedUp) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub" + "/INBOX.ML", "here");
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(fs().EnterDirectory(dir / "sub"), 0);
  const int fd = fs().Open("INBOX.ML", kOpenRead, 0);
  ASSERT_EQ(fs().EnterDirectory(before.string()), 0);
  ASSERT_GE(fd, 0);
  char buffer[4];
  EXPECT_EQ(fs().ReadAt(fd, buffer, 4, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "here");
  ASSERT_EQ(fs().Close(fd), 0);

  int rc = fs().EnterDirectory(dir / "missing");
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kOpen), 53);
  rc = fs().EnterDirectory(dir / "sub" + "/INBOX.ML");
  ASSERT_LT(rc, 0);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kOpen), 76);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(FileSystem, ARelativeDirectoryIsEnteredFromTheProcesssWorkingDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/a");
  WriteFile(dir / "a/INBOX.ML", "a");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Entering "a" twice is entering dir/a twice, not dir/a/a the second time.
  ASSERT_EQ(fs().EnterDirectory("a"), 0);
  ASSERT_EQ(fs().EnterDirectory("a"), 0);
  FileStatus status;
  const int rc = fs().PathStatus("INBOX.ML", &status);
  std::filesystem::current_path(before);
  ASSERT_EQ(fs().EnterDirectory(before.string()), 0);
  EXPECT_EQ(rc, 0);
}

#if !defined(_WIN32)
// The POSIX seam holds the directory entered open: renamed, it is still where every relative name
// is looked up, the names that the calls without a descriptor form take as well.
TEST(FileSystem, ADirectoryEnteredAndThenRenamedIsStillTheOneLookedIn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub/INBOX.ML", "mail");
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(fs().EnterDirectory(dir / "sub"), 0);
  ASSERT_EQ(std::rename((dir / "sub").c_str(), (dir / "moved").c_str()), 0);
  FileStatus status;
  std::string resolved;
  std::vector<std::string> names;
  const int fd = fs().Open("INBOX.ml_", kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  const std::vector<int> results = {fd < 0 ? fd : fs().Close(fd),
                                    fs().PathStatus("INBOX.ML", &status),
                                    fs().Rename("INBOX.ml_", "INBOX.ml="),
                                    fs().Remove("INBOX.ml="),
                                    fs().ListDirectory(".", &names),
                                    fs().SyncDirectory("."),
                                    fs().ResolveLinks("INBOX.ML", &resolved)};
  ASSERT_EQ(fs().EnterDirectory(before.string()), 0);
  EXPECT_EQ(results, std::vector<int>(results.size(), 0));
  EXPECT_EQ(names, std::vector<std::string>{"INBOX.ML"});
  EXPECT_EQ(status.size, 4u);
  EXPECT_TRUE(std::filesystem::equivalent(resolved, dir / "moved/INBOX.ML")) << resolved;
  EXPECT_EQ(testing::DirectoryNames(dir / "moved"), std::vector<std::string>{"INBOX.ML"});
  EXPECT_FALSE(testing::Exists(dir / "sub"));
}
#endif

// How a diagnostic joins a directory named on the command line and a mail file's name.
TEST(FileSystem, ANameIsJoinedToADirectoryWithTheSystemsSeparator) {
  const struct {
    std::string directory, joined;
  } cases[] = {
#if defined(_WIN32)
      {"Z:\\box", "Z:\\box\\"}, {"Z:\\box\\", "Z:\\box\\"}, {"Z:/box/", "Z:/box/"}, {"Z:", "Z:"},
      {"\\\\server\\share", "\\\\server\\share\\"},
#else
      {"/home/mail", "/home/mail/"}, {"/home/mail/", "/home/mail/"}, {"box", "box/"}, {"a\\b", "a\\b/"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(WithPathSeparator(c.directory), c.joined) << c.directory;
}

// A path splits at its last separator, the system's: "/", and on Windows also "\" and a drive's
// ":", so a mail file named with backslashes finds its directory and companions there too.
TEST(FileSystem, APathSplitsAtItsLastSeparatorTheSystemsWay) {
  const struct {
    std::string path;
    std::size_t leaf;
    std::string directory;
  } cases[] = {
      {"BOX.ML", 0, "."}, {"/a/b", 3, "/a"}, {"/BOX.ML", 1, "/"}, {"a/b/", 4, "a/b"}, {"Old Mail.ML", 0, "."},
#if defined(_WIN32)
      {"a\\BOX.ML", 2, "a"}, {"Z:\\BOX.ML", 3, "Z:\\"}, {"Z:BOX.ML", 2, "Z:"}, {"\\BOX.ML", 1, "\\"},
      {"Z:\\box\\in.ml", 7, "Z:\\box"}, {"a/b\\c", 4, "a/b"},
#else
      {"a\\BOX.ML", 0, "."}, {"Z:BOX.ML", 0, "."}, {"a:/b", 3, "a:"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeafStart(c.path), c.leaf) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
  }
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
  ASSERT_EQ(fs().EnterDirectory(dir / "sub"), 0);
  std::string relative;
  const int rc = fs().ResolveLinks("../INBOX.ML", &relative);
  ASSERT_EQ(fs().EnterDirectory(before.string()), 0);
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
// What other programs can do with a mail file while a run holds it: read it, if they let the run
// write it; nothing else.
TEST(FileSystem, WhileLockedOtherProgramsOnlyReadTheFileAndOnlyWhereTheyLetItBeWritten) {
  TempDir dir;
  WriteFile(dir / "box.ml", "mail");
  const int fd = OpenOrFail(dir / "box.ml", kOpenRead);
  ASSERT_EQ(fs().LockExclusive(fd), 0);
  const std::wstring path = WidePath(dir / "box.ml");
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* who;
    DWORD access, share;
    bool admitted;
  } cases[] = {
      {"a reader sharing writes", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"a reader sharing everything", GENERIC_READ, kAll, true},
      {"a reader sharing reads only", GENERIC_READ, FILE_SHARE_READ, false},
      {"a writer", GENERIC_WRITE, kAll, false},
      {"a deleter or renamer", DELETE, kAll, false},
  };
  for (const auto& c : cases) {
    const HANDLE other = CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other != INVALID_HANDLE_VALUE, c.admitted) << c.who;
    if (!c.admitted) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << c.who;
    }
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  EXPECT_FALSE(MoveFileExW(path.c_str(), WidePath(dir / "other.ml").c_str(), 0));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  ASSERT_EQ(fs().Close(fd), 0);
  EXPECT_EQ(ReadFile(dir / "box.ml"), "mail");
}

// A program that shares nothing refuses the very open of the mail file; a run that waits for the
// lock (--wait) waits for it as for another run's lock.
TEST(FileSystem, AWaitForTheLockAlsoWaitsForAProgramThatSharesNothing) {
  TempDir dir;
  WriteFile(dir / "box.ml", "mail");
  OtherProgram other(dir / "box.ml", GENERIC_READ, 0);
  ASSERT_TRUE(other.opened());
  int asked = 0;
  const MailLock lock(fs(), dir / "box.ml", [&] {
    ++asked;
    other.Close();
    return true;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(lock.status().size, 4u);
}

// A program holding the mail file (a sync client, a backup or indexing program, a viewer) is met
// as a lock held elsewhere: the same -errno and catalogue number as another run's lock, and words
// that say so.
TEST(FileSystem, AnotherProgramHoldingTheFileIsALockHeldElsewhere) {
  TempDir dir;
  WriteFile(dir / "box.ml", "mail");
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* who;
    DWORD access, share;
    int open, lock, shared_lock;  // what Open (for reading), LockExclusive and LockShared give
  } cases[] = {
      {"a viewer that lets nobody write", GENERIC_READ, FILE_SHARE_READ, 0, -EWOULDBLOCK, 0},
      {"a sync client writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, -EWOULDBLOCK,
       -EWOULDBLOCK},
      {"a program that shares nothing", GENERIC_READ, 0, -EWOULDBLOCK, 0, 0},
      {"an indexer that shares everything", GENERIC_READ, kAll, 0, 0, 0},
  };
  for (const auto& c : cases) {
    OtherProgram other(dir / "box.ml", c.access, c.share);
    ASSERT_TRUE(other.opened());
    const int fd = fs().Open(dir / "box.ml", kOpenRead | kOpenNonBlocking, 0);
    EXPECT_EQ(fd < 0 ? fd : 0, c.open) << c.who;
    if (fd < 0) {
      const auto error = testing::FatalErrorOf([&] { FileFailure(fd, FileOperation::kOpen, "box.ml", place::kLockMailFile); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->number(), 70) << c.who;
      EXPECT_EQ(error->detail(),
                "cannot open box.ml: another process has it open or locked (a sharing or lock violation)");
      continue;
    }
    EXPECT_EQ(fs().LockShared(fd), c.shared_lock) << c.who;
    ASSERT_EQ(fs().Close(fd), 0);
    const int run = OpenOrFail(dir / "box.ml", kOpenRead | kOpenNonBlocking);
    EXPECT_EQ(fs().LockExclusive(run), c.lock) << c.who;
    ASSERT_EQ(fs().Close(run), 0);
  }
}

// Windows keeps a removed file's name while another process holds the file open (allowing its
// removal); the seam's removal frees the name at once, as on POSIX, so that an index is made anew.
TEST(FileSystem, ARemovedNameIsFreeAtOnceWhileAnotherProgramHoldsTheFile) {
  TempDir dir;
  WriteFile(dir / "INBOX.v$$", "old");
  OtherProgram holder(dir / "INBOX.v$$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(holder.opened());
  ASSERT_EQ(fs().Remove(dir / "INBOX.v$$"), 0);
  FileStatus status;
  EXPECT_EQ(fs().PathStatus(dir / "INBOX.v$$", &status), -ENOENT);
  const int fd = OpenOrFail(dir / "INBOX.v$$", kOpenReadWrite | kOpenCreate | kOpenExclusive);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fs().Append(fd, "new", 3), 3);
  ASSERT_EQ(fs().Close(fd), 0);
  EXPECT_EQ(ReadFile(dir / "INBOX.v$$"), "new");
  EXPECT_EQ(holder.Read(), "old");
  // The old file waits under a hidden name that no listing shows, and goes with its last handle.
  std::vector<std::string> names;
  ASSERT_EQ(fs().ListDirectory(dir.path(), &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"INBOX.v$$"});
  holder.Close();
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"INBOX.v$$"});

  // A holder that does not allow the removal: refused as a held file, and the file stays.
  OtherProgram keeper(dir / "INBOX.v$$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(keeper.opened());
  const int rc = fs().Remove(dir / "INBOX.v$$");
  EXPECT_EQ(rc, -EWOULDBLOCK);
  EXPECT_EQ(FatalErrorNumberFor(-rc, FileOperation::kRemove), 70);
  keeper.Close();
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"INBOX.v$$"});
  EXPECT_EQ(ReadFile(dir / "INBOX.v$$"), "new");

  // A read-only file goes as on POSIX; a directory is no file to remove.
  const int ro = OpenOrFail(dir / "INBOX.v$$", kOpenRead);
  ASSERT_EQ(fs().ChangeMode(ro, 0444), 0);
  ASSERT_EQ(fs().Close(ro), 0);
  EXPECT_EQ(fs().Remove(dir / "INBOX.v$$"), 0);
  std::filesystem::create_directory(dir / "sub.v$$");
  EXPECT_LT(fs().Remove(dir / "sub.v$$"), 0);
  EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"sub.v$$"});
}

TEST(FileSystem, RenameFlushesTheRenamedFileAndStillMovesOneThatCannotBeWritten) {
  TempDir dir;
  WriteFile(dir / "B.ml_", "new");
  const int fd = OpenOrFail(dir / "B.ml_", kOpenRead);
  ASSERT_EQ(fs().ChangeMode(fd, 0444), 0);
  ASSERT_EQ(fs().Close(fd), 0);
  ASSERT_EQ(fs().Rename(dir / "B.ml_", dir / "B.ml="), 0);
  EXPECT_EQ(ReadFile(dir / "B.ml="), "new");
  // Held by a program that lets nobody write it, the renamed file cannot be flushed: the rename
  // is done, and its failure tells why.
  WriteFile(dir / "C.ml_", "text");
  {
    OtherProgram reader(dir / "C.ml_", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.opened());
    EXPECT_EQ(fs().Rename(dir / "C.ml_", dir / "C.ml="), -EWOULDBLOCK);
  }
  EXPECT_EQ(ReadFile(dir / "C.ml="), "text");
}
#endif

// A directory is made once, removed only when empty; a file's modification time is set to a
// moment before 1970 as well as after (the dates of old mail), to the second.
TEST(FileSystem, MakesAndRemovesDirectoriesAndSetsAModificationTime) {
  TempDir dir;
  const std::string folder = dir / "made";
  ASSERT_EQ(fs().MakeDirectory(folder, 0700), 0);
  FileStatus status;
  ASSERT_EQ(fs().PathStatus(folder, &status), 0);
  EXPECT_EQ(status.type, FileType::kDirectory);
  EXPECT_EQ(fs().MakeDirectory(folder, 0700), -EEXIST);
  const int fd = OpenOrFail(folder + kSeparator + "file", kOpenReadWrite | kOpenCreate | kOpenExclusive);
  for (const std::int64_t seconds : {std::int64_t{890090100}, std::int64_t{-31536000}, std::int64_t{0}}) {
    ASSERT_EQ(fs().SetModifiedTime(fd, seconds), 0) << seconds;
    ASSERT_EQ(fs().Status(fd, &status), 0);
    EXPECT_EQ(status.modified_ns, seconds * 1000000000) << seconds;
  }
  fs().Close(fd);
  EXPECT_EQ(fs().RemoveEmptyDirectory(folder), -ENOTEMPTY);
  ASSERT_EQ(fs().Remove(folder + kSeparator + "file"), 0);
  EXPECT_EQ(fs().RemoveEmptyDirectory(folder), 0);
  EXPECT_EQ(fs().PathStatus(folder, &status), -ENOENT);
  EXPECT_EQ(fs().RemoveEmptyDirectory(folder), -ENOENT);
}

}  // namespace
}  // namespace mbx
