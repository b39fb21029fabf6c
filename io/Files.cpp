#include "io/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "io/UniqueFd.h"

namespace vantrel {
namespace {

void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, "write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The process's file-creation mask, read without changing it (umask() would change it for every
// thread for a moment).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// The mode the replacement gets: the old file's, or what a newly created file would get.
mode_t ReplacementMode(const std::filesystem::path& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

}  // namespace

FileError::FileError(const std::filesystem::path& path, const std::string& action, int errorNumber)
    : std::runtime_error("cannot " + action + " " + path.string() + ": " + std::strerror(errorNumber)),
      path_(path),
      errorNumber_(errorNumber) {}

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw FileError("/proc/self/exe", "read", error.value());
  return exe.parent_path();
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::string temporary = path.string() + ".XXXXXX";
  UniqueFd file(::mkstemp(temporary.data()));
  if (!file) throw FileError(path, "create a file beside", errno);
  try {
    ::fchmod(file.Get(), ReplacementMode(path));  // mkstemp creates 0600
    WriteAll(file.Get(), bytes, path);
    if (::fsync(file.Get()) != 0) throw FileError(path, "write", errno);
    // Closed here rather than by the owner, so that a failing close is reported.
    if (file.Close() != 0) throw FileError(path, "write", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw FileError(path, "replace", errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw FileError(path, "read", errno);
  std::string content;
  char chunk[65536];
  while (true) {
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
