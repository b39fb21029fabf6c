#include "io/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

// Owns a file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now so that a failing close can be reported.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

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
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw FileError(path, "create a file beside", errno);
  FileDescriptor file(fd);
  try {
    // mkstemp creates 0600; a replaced file should be readable like any file the user saves.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.Get(), 0666 & ~mask);
    WriteAll(file.Get(), bytes, path);
    if (::fsync(file.Get()) != 0) throw FileError(path, "write", errno);
    if (file.Close() != 0) throw FileError(path, "write", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw FileError(path, "replace", errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path, "read", errno ? errno : ENOENT);
  // A folder opens like a file but reads as no bytes; it must not pass for an empty file.
  std::error_code typeError;
  if (std::filesystem::is_directory(path, typeError)) throw FileError(path, "read", EISDIR);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw FileError(path, "read", errno);
  return content.str();
}

}  // namespace vantrel
