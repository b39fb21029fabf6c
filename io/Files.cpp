/*
 * Finds the running program's folder and reads whole files into memory, reporting a failed system
 * call as a FileError built from its error number.
 */
#include "io/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/UniqueFd.h"

namespace vantrel {

FileError::FileError(const std::filesystem::path& path, const std::string& action, int errorNumber)
    : std::runtime_error("cannot " + action + " " + path.string() + ": " + std::strerror(errorNumber)),
      path_(path),
      action_(action),
      errorNumber_(errorNumber) {}

std::filesystem::path ExecutableFolder() {
  // Taking the error code keeps read_symlink from throwing its own filesystem_error, so the
  // failure reaches callers as FileError.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw FileError("/proc/self/exe", "read", error.value());
  return exe.parent_path();
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw FileError(path, "read", errno);
  std::string content;
  char chunk[65536];
  while (true) {
    // A read may return less than a full chunk before the end, so only a count of 0 ends the loop.
    const ssize_t count = ::read(file.Get(), chunk, sizeof chunk);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, "read", errno);  // a folder fails here with EISDIR
    }
    content.append(chunk, static_cast<std::size_t>(count));
  }
  return content;
}

}  // namespace vantrel
