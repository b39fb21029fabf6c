// Small disks of a test's own: tmpfs mounts in a private mount namespace, and filling one up.
// Mounting needs root.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/Files.h"

namespace vantrel::testing {

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// A mount namespace of its own for the calling process, so that mounts made from now on are
// seen by nobody else and vanish with the process. In a child made for one test, that is all
// the clean-up a mount needs.
inline std::string EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) return SystemError("unshare(CLONE_NEWNS)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SystemError("mount private");
  return {};
}

// A tmpfs of `bytes` on the existing folder `where`.
inline std::string MountTmpfs(const std::filesystem::path& where, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return SystemError("mount tmpfs");
  return {};
}

// A tmpfs of `bytes` mounted on a new folder; unmounted when this goes out of scope, also when the
// test fails. The mount is made inside a private mount namespace of this test process when one
// can be had, so that even a crashed test leaves no mount behind on the machine.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    EnterPrivateMountNamespaceOnce();
    std::filesystem::create_directory(where_);
    if (const std::string failed = MountTmpfs(where_, bytes); !failed.empty())
      throw std::runtime_error(failed + " on " + where_.string());
    mounted_ = true;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  void MakeReadOnly() {
    if (::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      throw std::runtime_error(SystemError("cannot remount " + where_.string() + " read-only"));
  }

 private:
  static void EnterPrivateMountNamespaceOnce() {
    static const bool entered = EnterPrivateMounts().empty();
    (void)entered;  // without a namespace of its own the destructor still unmounts
  }

  std::filesystem::path where_;
  bool mounted_ = false;
};

// Fills every free block of the file system that holds `folder`, with a file named "filler", down
// to the last byte. Empty when the disk ended full, else what went wrong.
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
