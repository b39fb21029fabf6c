// Scratch folders, file inspection, child processes under another user or in a private mount
// namespace, and small tmpfs mounts for the io tests. Nothing here touches a file outside the
// test's own folder, except through a private mount namespace.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::testing {

inline std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A fresh folder under the system's temporary folder (mode 0755, so that another user can reach
// what a test puts in it), removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-io-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(SystemError("mkdtemp"));
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  ~ScratchFolder() {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0644) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error(SystemError("cannot create test file " + file.string()));
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok || ::chmod(file.c_str(), mode) != 0) throw std::runtime_error("cannot write test file " + file.string());
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable: " + std::string(std::strerror(errno)) + ">";
  std::string bytes;
  char chunk[4096];
  for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(count));
  ::close(fd);
  return bytes;
}

inline struct stat Lstat(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) throw std::runtime_error(SystemError("lstat " + file.string()));
  return status;
}

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs `body` in a child process and returns what it returns: empty for success, otherwise a
// description of what went wrong (assertions cannot report from a child).
inline std::string InChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return SystemError("pipe");
  const pid_t child = ::fork();
  if (child < 0) return SystemError("fork");
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = std::string("exception: ") + error.what();
    }
    (void)!::write(channel[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string result;
  char chunk[512];
  for (ssize_t count; (count = ::read(channel[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<std::size_t>(count));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child ended abnormally)";
  return result;
}

// An unprivileged user and group for tests that run part of their work as someone else.
inline constexpr uid_t kOtherUser = 4242;
inline constexpr gid_t kOtherGroup = 4343;

// Inside a child: become kOtherUser with kOtherGroup and no supplementary groups.
inline std::string BecomeOtherUser() {
  if (::setgroups(0, nullptr) != 0) return SystemError("setgroups");
  if (::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0) return SystemError("setresgid");
  if (::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) return SystemError("setresuid");
  return {};
}

// Inside a child: a mount namespace of its own, so that mounts made now vanish with the child.
inline std::string EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) return SystemError("unshare(CLONE_NEWNS)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SystemError("mount private");
  return {};
}

// Inside a child with private mounts: a tmpfs of `bytes` on `where`.
inline std::string MountTmpfs(const std::filesystem::path& where, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return SystemError("mount tmpfs");
  return {};
}

// Fills every free block of the file system that holds `folder`.
inline std::string FillDisk(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return SystemError("filler");
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const int error = errno;
  // Small writes until not even one byte fits.
  while (::write(fd, "f", 1) > 0) {
  }
  ::close(fd);
  return error == ENOSPC ? std::string() : "filling the disk ended with " + std::string(std::strerror(error));
}

}  // namespace vantrel::testing
