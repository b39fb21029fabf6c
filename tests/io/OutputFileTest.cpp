// Writing the user's output file: where the bytes land, what stays as it was, what is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "io/Files.h"
#include "io/OutputFile.h"
#include "tests/io/IoTestSupport.h"
#include "tests/support/Disks.h"
#include "tests/support/Files.h"

namespace vantrel::testing {
namespace {

// Writes real files, links, pipes and devices through WriteOutputFile and ReplaceFileAtomically,
// then compares what is on disk with what was there before. WriteError turns a thrown FileError
// into its error number, so one call can check success and refusal alike. A changed inode shows
// that a file was replaced, an unchanged one that it was written in place; snapshots show that the
// rest of the folder stayed as it was. Work that needs another user or private mounts runs in
// InChild, whose body returns text because assertions cannot report from there; the parent expects
// that text to be empty.
const std::string kOld = "old bytes\r\n";
// Multi-byte characters and CRLF make a conversion of text or line ends on the way show up in the
// byte comparisons.
const std::string kNew = "ＩＰアドレス,コンピュータ名\r\n198.18.1.7,host-7\r\n";

// 0 when the write succeeds, else the error number of the FileError it throws.
int WriteError(const std::filesystem::path& path, std::string_view bytes) {
  try {
    WriteOutputFile(path, bytes);
    return 0;
  } catch (const FileError& error) {
    // Only FileError is turned into a number. Another exception type leaves this helper and fails
    // the test, or comes back from InChild as "exception: ...".
    return error.ErrorNumber();
  }
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator gives entries in no fixed order, so the names are sorted before they are
  // compared with a list. Dot files are listed too, which is how a forgotten temporary shows up.
  std::sort(names.begin(), names.end());
  return names;
}

// Looks for the marker anywhere in the name, which is looser than the rule
// OnlyOurTemporaryNamesAreTidied checks: "notes.vantrel-abcdef" would be reported here as well.
std::vector<std::string> OurTemporaries(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Names(folder))
    if (name.find(".vantrel-") != std::string::npos) found.push_back(name);
  return found;
}

// Everything a write could disturb in a folder tree: names, kinds, modes, owners, links, bytes.
using Snapshot = std::map<std::string, std::tuple<mode_t, uid_t, gid_t, std::string>>;
// Inodes and times are left out on purpose: a replaced file and one rewritten in place give equal
// snapshots if bytes, mode and owner agree. Tests that care which of the two happened compare
// st_ino themselves.
Snapshot TakeSnapshot(const std::filesystem::path& folder) {
  Snapshot snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Lstat describes a link itself and not its target, so a link that was turned into a plain
    // file changes its entry. For links the recorded content is the target text, for other kinds
    // than files and links it stays empty.
    const struct stat status = Lstat(entry.path());
    std::string content;
    if (S_ISLNK(status.st_mode)) content = std::filesystem::read_symlink(entry.path()).string();
    if (S_ISREG(status.st_mode)) content = ReadBytes(entry.path());
    snapshot[entry.path().lexically_relative(folder)] = {status.st_mode, status.st_uid, status.st_gid, content};
  }
  return snapshot;
}

mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is set and put back at once. With a mask of 022
  // the result is 0644, with 027 it is 0640.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

class OutputFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(OutputFileTest, NewFileGetsTheUsualModeAndNoTemporaryStays) {
  const auto file = folder / "new.txt";
  ASSERT_EQ(WriteError(file, kNew), 0);
  EXPECT_EQ(ReadBytes(file), kNew);
  EXPECT_EQ(Lstat(file).st_mode, S_IFREG | NewFileMode());
  // Comparing the whole listing proves both that the file is there and that nothing else was left
  // beside it.
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"new.txt"});
}

TEST_F(OutputFileTest, LongestFileNameStillGetsATemporary) {
  // 255 bytes is the longest name usual Linux file systems take, so a temporary named after the
  // whole target name plus a suffix could not be created. The first write covers creating, the
  // second replacing.
  const auto file = folder / std::string(255, 'n');
  ASSERT_EQ(WriteError(file, kOld), 0);
  ASSERT_EQ(WriteError(file, kNew), 0);
  EXPECT_EQ(ReadBytes(file), kNew);
}

TEST_F(OutputFileTest, OwnFileIsReplacedAtomicallyAndKeepsItsMode) {
  const auto file = folder / "old.txt";
  // 0640 differs from the 0644 a new file gets under the common mask 022, so a mode that was not
  // carried over is noticed.
  WriteBytes(file, kOld, 0640);
  const ino_t before = Lstat(file).st_ino;
  ASSERT_EQ(WriteError(file, kNew), 0);
  EXPECT_EQ(ReadBytes(file), kNew);
  EXPECT_EQ(Lstat(file).st_mode, S_IFREG | 0640);
  // The old file still exists while its replacement is being written, so the two cannot share an
  // inode number.
  EXPECT_NE(Lstat(file).st_ino, before) << "a plain file of our own is replaced, not rewritten";
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"old.txt"});
}

struct LinkCase {
  const char* name;
  // Makes the links in `folder`; returns the path to write and the file that must get the bytes.
  std::function<std::pair<std::filesystem::path, std::filesystem::path>(const std::filesystem::path&)> setUp;
  // False when the write itself has to create the target; the test then expects NewFileMode() and
  // one extra entry in the snapshot.
  bool targetExisted = true;
};

TEST_F(OutputFileTest, LinksAreFollowedToTheirTargetAndStayLinks) {
  const LinkCase cases[] = {
      {"absolute link",
       [](const std::filesystem::path& f) {
         WriteBytes(f / "target.txt", kOld, 0600);
         std::filesystem::create_symlink(f / "target.txt", f / "link.txt");
         return std::pair{f / "link.txt", f / "target.txt"};
       }},
      {"chain of relative links through another folder",
       [](const std::filesystem::path& f) {
         std::filesystem::create_directories(f / "sub");
         WriteBytes(f / "target.txt", kOld, 0600);
         // A relative link counts from the folder that holds it: link.txt leads to sub/inner, and
         // "../target.txt" from sub leads back to target.txt. Resolved from link.txt's folder
         // instead, it would point outside the scratch folder.
         std::filesystem::create_symlink("../target.txt", f / "sub" / "inner");
         std::filesystem::create_symlink("sub/inner", f / "link.txt");
         return std::pair{f / "link.txt", f / "target.txt"};
       }},
      {"dangling link creates its target",
       [](const std::filesystem::path& f) {
         std::filesystem::create_symlink("made.txt", f / "link.txt");
         return std::pair{f / "link.txt", f / "made.txt"};
       },
       false},
      {"link to a hard-linked file",
       [](const std::filesystem::path& f) {
         WriteBytes(f / "target.txt", kOld, 0600);
         std::filesystem::create_hard_link(f / "target.txt", f / "second.txt");
         // The write goes through second.txt but the bytes are read from target.txt, so the case
         // passes only if both names still share one file.
         std::filesystem::create_symlink("second.txt", f / "link.txt");
         return std::pair{f / "link.txt", f / "target.txt"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, since the cases reuse names such as link.txt and target.txt.
    const TempFolder scratch;
    const auto [path, target] = c.setUp(scratch.Path());
    const Snapshot before = TakeSnapshot(scratch.Path());
    ASSERT_EQ(WriteError(path, kNew), 0);
    EXPECT_EQ(ReadBytes(target), kNew);
    EXPECT_EQ(Lstat(target).st_mode & 07777, c.targetExisted ? 0600 : NewFileMode());
    // Every link is still the same link; nothing else changed but the target's bytes.
    Snapshot after = TakeSnapshot(scratch.Path());
    // Turns the new bytes back into the old ones wherever they landed, so that the rest can be
    // compared as a whole. In the hard link case this covers both names; a file with other content
    // keeps it and fails the comparison.
    for (auto& [name, entry] : after)
      if (!S_ISLNK(std::get<0>(entry)) && std::get<3>(entry) == kNew) std::get<3>(entry) = kOld;
    Snapshot expected = before;
    if (!c.targetExisted)
      expected[target.lexically_relative(scratch.Path())] = {S_IFREG | NewFileMode(), ::geteuid(), ::getegid(), kOld};
    EXPECT_EQ(after, expected);
  }
}

TEST_F(OutputFileTest, HardLinksStayJoined) {
  const auto file = folder / "a.txt";
  WriteBytes(file, kOld, 0644);
  std::filesystem::create_hard_link(file, folder / "b.txt");
  const ino_t inode = Lstat(file).st_ino;
  ASSERT_EQ(WriteError(file, kNew), 0);
  // A rename over a.txt would give that name a new inode and leave b.txt with the old bytes, so
  // this file has to be written in place.
  EXPECT_EQ(ReadBytes(folder / "b.txt"), kNew);
  EXPECT_EQ(Lstat(file).st_ino, inode);
  EXPECT_EQ(Lstat(file).st_nlink, 2u);
  EXPECT_TRUE(OurTemporaries(folder.Path()).empty());
}

TEST_F(OutputFileTest, ShorterContentLeavesNoOldTail) {
  const auto file = folder / "a.txt";
  WriteBytes(file, std::string(10000, 'x'), 0644);
  std::filesystem::create_hard_link(file, folder / "b.txt");  // written in place
  ASSERT_EQ(WriteError(file, "short"), 0);
  // Without cutting the file to its new length, "short" would be followed by the remaining 9995 of
  // the 10000 old bytes.
  EXPECT_EQ(ReadBytes(folder / "b.txt"), "short");
}

// Replaces a file that carries a user extended attribute in `disk`; empty when the attribute
// stayed, else what went wrong.
std::string AttributeSurvivesAWrite(const std::filesystem::path& disk) {
  const auto file = disk / "tagged.txt";
  // A plain file with one link, which is the kind that gets replaced: the attribute has to be
  // carried over to the new inode.
  WriteBytes(file, kOld, 0644);
  if (::setxattr(file.c_str(), "user.vantrel-test", "kept", 4, 0) != 0) return SystemError("setxattr");
  if (const int error = WriteError(file, kNew); error != 0)
    return "write gave \"" + std::string(std::strerror(error)) + "\"";
  std::string failures;
  if (ReadBytes(file) != kNew) failures += "the file does not hold the new bytes; ";
  char value[8] = {};
  // getxattr adds no terminating zero, so the strings below are built from the returned length. A
  // value longer than the 8 bytes of the buffer would be an error, not a cut-off text.
  const ssize_t length = ::getxattr(file.c_str(), "user.vantrel-test", value, sizeof value);
  if (length < 0) return failures + SystemError("the attribute is gone: getxattr");
  if (std::string(value, static_cast<std::size_t>(length)) != "kept")
    failures += "the attribute reads \"" + std::string(value, static_cast<std::size_t>(length)) + "\"";
  return failures;
}

// As root the test gives itself a file system that has user extended attributes: a tmpfs (Linux
// 6.6 and later) in a private mount namespace of a child, gone with the child. Without root only
// the temporary folder's file system is at hand, which may lack them.
TEST_F(OutputFileTest, ExtendedAttributesStay) {
  if (!RunningAsRoot()) {
    const auto probe = folder / "probe";
    WriteBytes(probe, kOld, 0644);
    // Tries the attribute on a file in the same folder first, so a file system without such
    // attributes skips the test instead of failing it.
    if (::setxattr(probe.c_str(), "user.vantrel-test", "probe", 5, 0) != 0)
      GTEST_SKIP() << "no user extended attributes here, and mounting a tmpfs needs root: " << std::strerror(errno);
    EXPECT_EQ(AttributeSurvivesAWrite(folder.Path()), "");
    return;
  }
  const std::string result = InChild([&]() -> std::string {
    // The private namespace has to come before the mount, otherwise the tmpfs would appear in the
    // mounts of the whole machine.
    if (auto failed = EnterPrivateMounts(); !failed.empty()) return failed;
    const auto disk = folder / "disk";
    std::filesystem::create_directory(disk);
    if (auto failed = MountTmpfs(disk, 1 << 20); !failed.empty()) return failed;
    return AttributeSurvivesAWrite(disk);
  });
  EXPECT_EQ(result, "");
}

TEST_F(OutputFileTest, FifoIsWrittenDirectly) {
  const auto fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO normally waits for the other end, so the reader needs its own thread. It reads
  // until the writer closes, which also shows that the write does close the FIFO.
  std::thread reader([&] { received = ReadBytes(fifo); });
  // The result is kept and checked after the join: an ASSERT here would leave the test with the
  // thread still joinable, and destroying such a std::thread ends the program.
  const int error = WriteError(fifo, kNew);
  reader.join();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(received, kNew);
  EXPECT_TRUE(S_ISFIFO(Lstat(fifo).st_mode));
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, DescriptorLinksWriteToThatOpenFile) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  for (const std::string& path :
       {"/dev/fd/" + std::to_string(pipeEnds[1]), "/proc/self/fd/" + std::to_string(pipeEnds[1])}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(WriteError(path, kNew), 0);
    std::string received(kNew.size(), '\0');
    // Writing first and reading afterwards in one thread works because kNew is far smaller than a
    // pipe's buffer; larger content would block the write.
    ASSERT_EQ(::read(pipeEnds[0], received.data(), received.size()), static_cast<ssize_t>(kNew.size()));
    EXPECT_EQ(received, kNew);
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  // A log opened for appending (like "cmd -o /dev/stdout >> log") is appended to, not replaced.
  const auto log = folder / "log.txt";
  WriteBytes(log, "head\n", 0644);
  const ino_t inode = Lstat(log).st_ino;
  // On Linux, opening /proc/self/fd/N for a regular file starts a new open file at offset 0
  // without this O_APPEND. The expected "head\n" + kNew therefore needs the append mode of the
  // existing descriptor to be respected.
  const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  EXPECT_EQ(WriteError("/proc/self/fd/" + std::to_string(appending), kNew), 0);
  ::close(appending);
  EXPECT_EQ(ReadBytes(log), "head\n" + kNew);
  EXPECT_EQ(Lstat(log).st_ino, inode);
}

// /dev is made read-only in a private mount namespace first, so that a write that wrongly tried
// to replace a device could never change the machine's /dev.
TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
  if (!RunningAsRoot()) GTEST_SKIP() << "device nodes and mount namespaces need root";
  const std::string result = InChild([&]() -> std::string {
    if (auto failed = EnterPrivateMounts(); !failed.empty()) return failed;
    // The first call binds /dev onto itself to get a mount of its own, the second makes that mount
    // read-only. Device nodes on a read-only mount can still be written to, while creating or
    // renaming entries there fails.
    if (::mount("/dev", "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::mount(nullptr, "/dev", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return SystemError("read-only /dev");
    const auto node = folder / "null";
    // Character device 1,3 is the null device on Linux. This node lies in the writable test
    // folder, where a wrong replacement would be possible and is caught by the S_ISCHR check
    // below.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return SystemError("mknod");
    std::filesystem::create_symlink(node, folder / "to-null");
    std::string failures;
    for (const std::filesystem::path& path : {std::filesystem::path("/dev/null"), node, folder / "to-null"}) {
      if (const int error = WriteError(path, kNew); error != 0)
        failures += path.string() + ": " + std::strerror(error) + "; ";
    }
    if (!S_ISCHR(Lstat("/dev/null").st_mode) || !S_ISCHR(Lstat(node).st_mode) ||
        !S_ISLNK(Lstat(folder / "to-null").st_mode))
      failures += "a device or link changed kind; ";
    // Standard output through /dev/stdout, here a pipe.
    int pipeEnds[2];
    // Only the child's standard output is redirected, so the parent's test output is not affected.
    if (::pipe(pipeEnds) != 0 || ::dup2(pipeEnds[1], STDOUT_FILENO) < 0) return SystemError("stdout pipe");
    if (const int error = WriteError("/dev/stdout", kNew); error != 0)
      failures += "/dev/stdout: " + std::string(std::strerror(error));
    std::string received(kNew.size(), '\0');
    if (::read(pipeEnds[0], received.data(), received.size()) != static_cast<ssize_t>(kNew.size()) || received != kNew)
      failures += "/dev/stdout did not carry the bytes";
    return failures;
  });
  EXPECT_EQ(result, "");
}

struct RefusalCase {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path&)> setUp;  // returns the path to write
  // The errno value that the FileError has to carry.
  int error;
};

TEST_F(OutputFileTest, RefusedWritesChangeNothing) {
  const RefusalCase cases[] = {
      {"read-only file (even for root)",
       [](const std::filesystem::path& f) {
         // Root passes the kernel's permission checks for writing, so for root EACCES can only
         // come from looking at the mode bits.
         WriteBytes(f / "ro.txt", kOld, 0444);
         return f / "ro.txt";
       },
       EACCES},
      {"read-only file through a link",
       [](const std::filesystem::path& f) {
         WriteBytes(f / "ro.txt", kOld, 0444);
         std::filesystem::create_symlink("ro.txt", f / "link.txt");
         return f / "link.txt";
       },
       EACCES},
      {"folder missing", [](const std::filesystem::path& f) { return f / "missing" / "out.txt"; }, ENOENT},
      {"dangling link into a missing folder",
       [](const std::filesystem::path& f) {
         // The link itself exists; the error comes from the missing folder its target should be
         // created in.
         std::filesystem::create_symlink("missing/out.txt", f / "link.txt");
         return f / "link.txt";
       },
       ENOENT},
      {"folder where the file should be",
       [](const std::filesystem::path& f) {
         std::filesystem::create_directory(f / "taken");
         return f / "taken";
       },
       EISDIR},
      {"link loop",
       [](const std::filesystem::path& f) {
         // a leads to b and b back to a, so following the links must stop with ELOOP instead of
         // running on.
         std::filesystem::create_symlink("b", f / "a");
         std::filesystem::create_symlink("a", f / "b");
         return f / "a";
       },
       ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder scratch;
    const auto path = c.setUp(scratch.Path());
    const Snapshot before = TakeSnapshot(scratch.Path());
    EXPECT_EQ(WriteError(path, kNew), c.error);
    // Equal snapshots also mean that a refused write left no temporary behind.
    EXPECT_EQ(TakeSnapshot(scratch.Path()), before);
  }
}

TEST_F(OutputFileTest, ErrorNamesTheUsersPathAndTheSystemsReason) {
  WriteBytes(folder / "ro.txt", kOld, 0444);
  std::filesystem::create_symlink("ro.txt", folder / "link.txt");
  try {
    WriteOutputFile(folder / "link.txt", kNew);
    FAIL() << "no error";
  } catch (const FileError& error) {
    // The link is what the user typed, so the error has to name link.txt, although the refusal
    // comes from ro.txt behind it.
    EXPECT_EQ(error.Path(), folder / "link.txt");
    EXPECT_EQ(std::string(error.what()),
              "cannot write " + (folder / "link.txt").string() + ": " + std::strerror(EACCES));
  }
}

TEST_F(OutputFileTest, AnotherUsersFileKeepsItsOwnerWhenRootWritesIt) {
  if (!RunningAsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  const auto shared = folder / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kOtherGroup), 0);
  // Set explicitly because the mode create_directory gives is narrowed by the umask.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const auto file = shared / "theirs.txt";
  WriteBytes(file, kOld, 0640);
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(WriteError(file, kNew), 0);
  const struct stat after = Lstat(file);
  EXPECT_EQ(ReadBytes(file), kNew);
  // A replacement made by root would belong to root unless owner and group were put back. The
  // inode is not checked, so the test leaves open whether the file is replaced or written in
  // place.
  EXPECT_EQ(after.st_uid, kOtherUser);
  EXPECT_EQ(after.st_gid, kOtherGroup);
  EXPECT_EQ(after.st_mode, S_IFREG | 0640);
  EXPECT_TRUE(OurTemporaries(shared).empty());
}

struct OtherUserCase {
  const char* name;
  // Owner and mode of the folder, then of the file, before kOtherUser writes the file.
  uid_t folderOwner;
  mode_t folderMode;
  uid_t fileOwner;
  mode_t fileMode;
  int error;     // what the write gives
  // Also true for refused writes, since an untouched file keeps its inode.
  bool inPlace;  // the file keeps its inode (and so its owner)
};

TEST_F(OutputFileTest, AsAnotherUserOwnersAndPermissionsAreKept) {
  if (!RunningAsRoot()) GTEST_SKIP() << "switching to another user needs root";
  // A write in place is expected where a replacement would change the owner (root's 0666 file) or
  // cannot be prepared (no right to create files in root's 0755 folder). Root's 0644 files are
  // refused although the folder lets the user create a temporary. Only the user's own file in the
  // user's own folder gets a new inode.
  const OtherUserCase cases[] = {
      // The case the folder's permission would have let through by renaming over root's file.
      {"root's file in a folder the user may write", kOtherUser, 0755, 0, 0644, EACCES, true},
      {"root's file in a world-writable sticky folder", 0, 01777, 0, 0644, EACCES, true},
      {"root's writable file in the user's folder", kOtherUser, 0755, 0, 0666, 0, true},
      {"user's file in root's folder", 0, 0755, kOtherUser, 0644, 0, true},
      {"user's read-only file in the user's folder", kOtherUser, 0755, kOtherUser, 0444, EACCES, true},
      {"user's file in the user's folder", kOtherUser, 0755, kOtherUser, 0640, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder scratch;
    const auto sub = scratch / "sub";
    std::filesystem::create_directory(sub);
    const auto file = sub / "out.txt";
    WriteBytes(file, kOld, c.fileMode);
    // The group follows the owner, so a file that changed hands would show in st_gid as well as in
    // st_uid.
    const gid_t fileGroup = c.fileOwner == 0 ? 0 : kOtherGroup;
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, fileGroup), 0);
    ASSERT_EQ(::chown(sub.c_str(), c.folderOwner, c.folderOwner == 0 ? 0 : kOtherGroup), 0);
    ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
    const struct stat before = Lstat(file);

    const std::string result = InChild([&]() -> std::string {
      // Real, effective and saved ids all change, so there is no way back to root. That is why it
      // happens in a child, while the parent stays root to check the results.
      if (auto failed = BecomeOtherUser(); !failed.empty()) return failed;
      const int error = WriteError(file, kNew);
      // If a write that should be refused succeeds, error is 0 and the message carries
      // strerror(0), "Success".
      return error == c.error ? std::string() : "write gave \"" + std::string(std::strerror(error)) + "\"";
    });
    EXPECT_EQ(result, "");
    const struct stat after = Lstat(file);
    EXPECT_EQ(ReadBytes(file), c.error == 0 ? kNew : kOld);
    EXPECT_EQ(after.st_uid, c.fileOwner);
    EXPECT_EQ(after.st_gid, fileGroup);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    EXPECT_TRUE(OurTemporaries(sub).empty());
  }
}

struct FullDiskCase {
  const char* name;
  bool existing;
  // Needs existing to be true, as the second name is linked to the file made just before.
  bool hardLinked;  // written in place
};

TEST_F(OutputFileTest, FullDiskFailsAndKeepsTheOldFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting the small disk needs root";
  const FullDiskCase cases[] = {
      {"replacing", true, false},
      {"writing in place", true, true},
      {"creating", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = InChild([&]() -> std::string {
      if (auto failed = EnterPrivateMounts(); !failed.empty()) return failed;
      const auto disk = folder / "disk";
      // The folder outlives the child while the tmpfs mounted on it does not, so later cases find
      // it already there; create_directory does not treat that as an error.
      std::filesystem::create_directory(disk);
      if (auto failed = MountTmpfs(disk, 64 * 1024); !failed.empty()) return failed;
      const auto file = disk / "out.txt";
      if (c.existing) WriteBytes(file, kOld, 0644);
      if (c.hardLinked) std::filesystem::create_hard_link(file, disk / "second.txt");
      // Filled only after the old file and its second name exist, as there would be no room for
      // them later.
      if (auto failed = FillDisk(disk); !failed.empty()) return failed;
      // Taken after filling, so whatever fills the disk is part of the comparison too.
      const Snapshot before = TakeSnapshot(disk);
      // 32 KiB cannot fit on the full disk, while the old content is 11 bytes. For the hard-linked
      // file this means the lack of space has to be noticed before the old bytes are cut or
      // overwritten, since there is no separate copy to fall back on.
      const int error = WriteError(file, std::string(32 * 1024, 'n'));
      std::string failures;
      if (error != ENOSPC) failures += "write gave \"" + std::string(std::strerror(error)) + "\"; ";
      if (TakeSnapshot(disk) != before) failures += "the disk's files changed";
      return failures;
    });
    EXPECT_EQ(result, "");
  }
}

// The temporary a save works on, as a killed save would leave it.
TEST_F(OutputFileTest, KilledSavesTemporaryIsRemovedByTheNextSaveButARunningOnesIsNot) {
  const auto settings = folder / "Kestrami.dat";
  // Follows the pattern the tidying looks for: a dot, the target's name, ".vantrel-" and six
  // letters or digits.
  const auto temporary = folder / ".Kestrami.dat.vantrel-Ab12Cd";
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t saver = ::fork();
  if (saver == 0) {  // a save in progress: the temporary exists and is locked
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    // The lock marks the temporary as in use. The kernel drops it when the process dies, even by
    // SIGKILL, so a killed save leaves an unlocked file behind.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "partial", 7) != 7) ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits until the child holds the lock, or the save below could run too early. If the child gave
  // up, its end of the pipe closes without a byte, read returns 0 and the test fails instead of
  // hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  ReplaceFileAtomically(settings, kOld, LinkHandling::ReplaceTarget);
  EXPECT_TRUE(std::filesystem::exists(temporary)) << "a running save's temporary was taken away";

  ::kill(saver, SIGKILL);
  ::waitpid(saver, nullptr, 0);
  // The waitpid above makes sure the child is gone and its lock released; right after the kill
  // alone the temporary could still count as in use.
  ReplaceFileAtomically(settings, kNew, LinkHandling::ReplaceTarget);
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(ReadBytes(settings), kNew);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"Kestrami.dat"});
}

TEST_F(OutputFileTest, OnlyOurTemporaryNamesAreTidied) {
  // Neither name has to belong to the file being saved: a stale export temporary is also removed
  // by a settings save, and the other way round.
  const std::vector<std::string> ours = {".Kestrami.dat.vantrel-AbC123", ".export.txt.vantrel-zzzzzz"};
  std::vector<std::string> others = {
      "Kestrami.dat.AbC123",           // a name mkstemp could give anyone
      ".Kestrami.dat.vantrel-abc",     // too short
      ".Kestrami.dat.vantrel-abc12!",  // not mkstemp's letters
      "notes.vantrel-abcdef",          // no leading dot
      "out.txt",
  };
  for (const auto& name : ours) WriteBytes(folder / name, "stale", 0600);
  for (const auto& name : others) WriteBytes(folder / name, "keep", 0600);
  // The name fits the pattern completely, so only the check for a regular file keeps this folder.
  std::filesystem::create_directory(folder / ".dir.vantrel-abcdef");  // not a file
  others.push_back(".dir.vantrel-abcdef");

  for (const bool throughExport : {false, true}) {
    SCOPED_TRACE(throughExport ? "export" : "settings save");
    // Made again in each round because the round before removed them. The others are written just
    // once and have to survive both rounds.
    for (const auto& name : ours) WriteBytes(folder / name, "stale", 0600);
    if (throughExport)
      WriteOutputFile(folder / "out.txt", kNew);
    else
      ReplaceFileAtomically(folder / "Kestrami.dat", kNew, LinkHandling::ReplaceTarget);
    std::vector<std::string> expected = others;
    // The settings save runs first and creates this file, so it is still there in the export
    // round. out.txt is already in the list, and the export only changes its bytes.
    expected.push_back("Kestrami.dat");  // saved in the first round
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder.Path()), expected);
  }
}

// tests/io/sync-order.sh runs this one under strace and check the order of the calls:
// the temporary is flushed, then renamed over the target, then the folder is flushed.
TEST(OutputFileTrace, OneSave) {
  // Covers both entry points, one over an existing file and one for a new file. Flushing the
  // temporary before the rename keeps a crash from leaving the final name on incomplete data;
  // flushing the folder afterwards makes the rename itself last.
  const TempFolder folder;
  WriteBytes(folder / "Kestrami.dat", kOld, 0644);
  ReplaceFileAtomically(folder / "Kestrami.dat", kNew, LinkHandling::ReplaceTarget);
  WriteOutputFile(folder / "export.txt", kNew);
  EXPECT_EQ(ReadBytes(folder / "Kestrami.dat"), kNew);
}

}  // namespace
}  // namespace vantrel::testing
