// Scratch folders and the bytes of test files. Nothing here touches a file outside the test's
// own folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantrel::testing {

inline std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A fresh folder under the system's temporary folder, removed with everything in it. Mode 0755,
// so that another user can reach what a test puts in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(SystemError("mkdtemp"));
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  ~TempFolder() {
    // A test may have taken permissions away; every folder gets them back so everything can go.
    ::chmod(path_.c_str(), 0700);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Creates or truncates `file` with exactly `bytes`, and gives it `mode` (whatever the umask).
inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0644) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error(SystemError("cannot create test file " + file.string()));
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok || ::chmod(file.c_str(), mode) != 0) throw std::runtime_error("cannot write test file " + file.string());
}

// Writes `text` into `file`, which must exist (a setting under /proc/sys); false when it cannot.
inline bool WriteExisting(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// The bytes of `file`, or a text saying why it cannot be read (which no test expects as bytes).
inline std::string ReadBytes(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable: " + std::string(std::strerror(errno)) + ">";
  std::string bytes;
  char chunk[4096];
  for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(count));
  ::close(fd);
  return bytes;
}

// The lines of `file` without their line ends; none when it cannot be read.
inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::string bytes = ReadBytes(file);
  if (bytes.rfind("<unreadable: ", 0) == 0) return lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

inline struct stat Lstat(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) throw std::runtime_error(SystemError("lstat " + file.string()));
  return status;
}

}  // namespace vantrel::testing
