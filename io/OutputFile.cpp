#include "io/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "base/UniqueFd.h"
#include "io/Files.h"

namespace vantrel {
namespace {

// Linux's own limit on links followed while resolving one path.
constexpr int kMaxLinksFollowed = 40;
constexpr std::string_view kTemporaryTag = ".vantrel-";
// mkstemp replaces exactly these six characters.
constexpr std::size_t kTemporarySuffixLength = 6;
// The part of the target's name a temporary's name repeats, at most (bytes).
constexpr std::size_t kLongestNamePart = 200;

[[noreturn]] void Fail(const std::filesystem::path& path, int errorNumber) {
  throw FileError(path, "write", errorNumber);
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& reported) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(reported, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void WriteAllAt(int fd, std::string_view bytes, const std::filesystem::path& reported) {
  off_t offset = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(reported, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
}

// Devices and pipes cannot be flushed to a disk; that is no failure.
void Flush(int fd, const std::filesystem::path& reported) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) Fail(reported, errno);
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

bool IsPermissionRefusal(int errorNumber) { return errorNumber == EACCES || errorNumber == EPERM; }

// Refuses, with the system's reason, a file the user may not write. Root passes every access()
// check, so for root the mode bits decide: a file nobody may write stays unwritten.
void CheckMayWrite(const std::filesystem::path& file, const struct stat& status,
                   const std::filesystem::path& reported) {
  if (::geteuid() == 0 && (status.st_mode & 0222) == 0) Fail(reported, EACCES);
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) Fail(reported, errno);
}

// What the user's path leads to after its links.
struct Target {
  std::filesystem::path path;
  std::optional<struct stat> status;  // nullopt: nothing there yet
  bool openFileLink = false;          // `path` is a /proc link to an open file
};

bool IsOnProc(const std::filesystem::path& folder) {
  struct statfs info {};
  return ::statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

Target ResolveTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return {current, std::nullopt};
      Fail(path, errno);
    }
    if (!S_ISLNK(status.st_mode)) return {current, status};
    if (IsOnProc(FolderOf(current))) return {current, status, true};
    if (followed == kMaxLinksFollowed) Fail(path, ELOOP);
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) Fail(path, error.value());
    current = next.is_absolute() ? next : FolderOf(current) / next;
  }
}

// The descriptor number when `link` is /proc/<this process>/fd/N (also reached as /dev/fd/N or
// /proc/self/fd/N): then it means our own descriptor N, with its offset and append mode.
std::optional<int> OwnDescriptorNumber(const std::filesystem::path& link) {
  std::error_code error;
  const auto folder = std::filesystem::canonical(FolderOf(link), error);
  if (error) return std::nullopt;
  const std::string ownFolder = "/proc/" + std::to_string(::getpid()) + "/fd";
  const std::string folderText = folder.string();
  const bool ours =
      folderText == ownFolder ||
      (folderText.rfind("/proc/" + std::to_string(::getpid()) + "/task/", 0) == 0 && folder.filename() == "fd");
  if (!ours) return std::nullopt;
  const std::string name = link.filename().string();
  int number = -1;
  const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (failure != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

void WriteThroughOpenFileLink(const std::filesystem::path& link, std::string_view bytes,
                              const std::filesystem::path& reported) {
  if (const auto number = OwnDescriptorNumber(link)) {
    WriteAll(*number, bytes, reported);
    return;
  }
  const UniqueFd file(::open(link.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) Fail(reported, errno);
  WriteAll(file.Get(), bytes, reported);
  Flush(file.Get(), reported);
}

void WriteDirectly(const std::filesystem::path& file, const struct stat& status, std::string_view bytes,
                   const std::filesystem::path& reported) {
  if (S_ISDIR(status.st_mode)) Fail(reported, EISDIR);
  CheckMayWrite(file, status, reported);
  const UniqueFd device(::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
  if (!device.Valid()) Fail(reported, errno);
  WriteAll(device.Get(), bytes, reported);
  Flush(device.Get(), reported);
}

void WriteInPlace(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& reported) {
  const UniqueFd out(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!out.Valid()) Fail(reported, errno);
  // Reserving the blocks first finds a full disk before the old bytes are overwritten.
  if (!bytes.empty() && ::fallocate(out.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    Fail(reported, errno);
  WriteAllAt(out.Get(), bytes, reported);
  if (::ftruncate(out.Get(), static_cast<off_t>(bytes.size())) != 0) Fail(reported, errno);
  Flush(out.Get(), reported);
}

bool HasExtendedAttributes(const std::filesystem::path& file) {
  const ssize_t size = ::llistxattr(file.c_str(), nullptr, 0);
  return size > 0;
}

void FlushFolder(const std::filesystem::path& folder, const std::filesystem::path& reported) {
  const UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.Valid()) Fail(reported, errno);
  Flush(handle.Get(), reported);
}

bool IsOurTemporaryName(std::string_view name) {
  if (name.size() < 2 + kTemporaryTag.size() + kTemporarySuffixLength || name.front() != '.') return false;
  const auto tagAt = name.size() - kTemporarySuffixLength - kTemporaryTag.size();
  if (name.substr(tagAt, kTemporaryTag.size()) != kTemporaryTag) return false;
  for (const char ch : name.substr(name.size() - kTemporarySuffixLength))
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return false;
  return true;
}

// The name our temporary files for `target` start with: "." + file name (its first 200 bytes) +
// ".vantrel-".
std::string TemporaryNamePrefix(const std::filesystem::path& target) {
  // Cut so that the whole name stays within the 255 bytes a file name may have.
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "." + std::string at -O2.
  std::string prefix(".");
  prefix.append(target.filename().string(), 0, kLongestNamePart);
  prefix.append(kTemporaryTag);
  return prefix;
}

// Removes temporary files of ours (".<any name>.vantrel-XXXXXX") left in `folder` by a save that
// was killed. A temporary that a running save still holds (it keeps a lock on it) is left
// alone. Failures are ignored: this is tidying, never a reason to refuse a save.
void RemoveStaleTemporaries(const std::filesystem::path& folder) {
  const UniqueFd folderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderHandle.Valid()) return;
  DIR* listing = ::fdopendir(::dup(folderHandle.Get()));
  if (listing == nullptr) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing))
    if (IsOurTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
  ::closedir(listing);

  for (const std::string& name : candidates) {
    const UniqueFd file(
        ::openat(folderHandle.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid()) continue;
    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    // A save that is still running holds the lock; a killed one holds nothing.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named {};
    if (::fstatat(folderHandle.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) continue;
    ::unlinkat(folderHandle.Get(), name.c_str(), 0);
  }
}

// A temporary file beside `target`, locked for as long as it is open so that another save's
// tidying leaves it alone. nullopt when the folder refuses a new file (permissions), if
// `refusalIsAnAnswer`; every other failure throws.
struct Temporary {
  UniqueFd file;
  std::filesystem::path path;
};

std::optional<Temporary> CreateTemporary(const std::filesystem::path& target, const std::filesystem::path& reported,
                                         bool refusalIsAnAnswer) {
  // A tidy-up elsewhere can remove our file in the moment between its creation and our lock;
  // the lock then holds an unlinked file, and a fresh name is taken.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (FolderOf(target) / (TemporaryNamePrefix(target) + "XXXXXX")).string();
    UniqueFd file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.Valid()) {
      if (refusalIsAnAnswer && (IsPermissionRefusal(errno) || errno == EROFS)) return std::nullopt;
      Fail(reported, errno);
    }
    if (::flock(file.Get(), LOCK_EX) != 0) Fail(reported, errno);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) Fail(reported, errno);
    if (status.st_nlink > 0) return Temporary{std::move(file), name};
  }
  Fail(reported, EEXIST);
}

// Gives the temporary the old file's owner, group and mode. False when the owner cannot be kept.
bool TakeOverAttributes(int fd, const struct stat& old, bool keepOwner, const std::filesystem::path& reported) {
  if (keepOwner) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) Fail(reported, errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (IsPermissionRefusal(errno)) return false;
      Fail(reported, errno);
    }
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0) Fail(reported, errno);
  return true;
}

enum class Replaced { Done, RefusedByFolderOrOwner };

// Rule 5 of the header. With `fallBack`, a refusal that an in-place write could avoid comes back
// as RefusedByFolderOrOwner (with nothing changed); without it, it throws like every failure.
Replaced Replace(const std::filesystem::path& target, const std::optional<struct stat>& old, std::string_view bytes,
                 const std::filesystem::path& reported, bool fallBack) {
  RemoveStaleTemporaries(FolderOf(target));
  auto temporary = CreateTemporary(target, reported, fallBack);
  if (!temporary) return Replaced::RefusedByFolderOrOwner;
  bool renamed = false;
  try {
    struct stat attributes {};
    if (old) {
      attributes = *old;
    } else {
      attributes.st_mode = 0666 & ~CurrentUmask();
    }
    if (!TakeOverAttributes(temporary->file.Get(), attributes, old.has_value() && fallBack, reported)) {
      ::unlink(temporary->path.c_str());
      return Replaced::RefusedByFolderOrOwner;
    }
    WriteAll(temporary->file.Get(), bytes, reported);
    if (::fsync(temporary->file.Get()) != 0) Fail(reported, errno);
    // Renamed while still locked, so that no tidy-up can take the name away first.
    if (::rename(temporary->path.c_str(), target.c_str()) != 0) {
      const int error = errno;
      if (fallBack && IsPermissionRefusal(error)) {  // e.g. a sticky folder and another's file
        ::unlink(temporary->path.c_str());
        return Replaced::RefusedByFolderOrOwner;
      }
      Fail(reported, error);
    }
    renamed = true;
    FlushFolder(FolderOf(target), reported);
  } catch (...) {
    if (!renamed) ::unlink(temporary->path.c_str());
    throw;
  }
  return Replaced::Done;
}

}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, LinkHandling links) {
  if (links == LinkHandling::ReplaceTarget) {
    const Target target = ResolveTarget(path);
    Replace(target.path, target.status, bytes, path, false);
    return;
  }
  std::optional<struct stat> old;
  if (struct stat status{}; ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) old = status;
  Replace(path, old, bytes, path, false);
}

void WriteOutputFile(const std::filesystem::path& path, std::string_view bytes) {
  const Target target = ResolveTarget(path);
  if (target.openFileLink) {
    WriteThroughOpenFileLink(target.path, bytes, path);
    return;
  }
  if (!target.status) {
    Replace(target.path, std::nullopt, bytes, path, false);
    return;
  }
  const struct stat& status = *target.status;
  if (!S_ISREG(status.st_mode)) {
    WriteDirectly(target.path, status, bytes, path);
    return;
  }
  CheckMayWrite(target.path, status, path);
  const bool replaceable = status.st_nlink == 1 && !HasExtendedAttributes(target.path);
  if (replaceable && Replace(target.path, status, bytes, path, true) == Replaced::Done) return;
  WriteInPlace(target.path, bytes, path);
}

}  // namespace vantrel
