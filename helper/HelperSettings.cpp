/*
 * Turns a small text file into settings: the reader checks the opened file, loads it into a fixed
 * buffer and hands the text to the parser; any failure before that yields the defaults.
 */
#include "helper/HelperSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "base/UniqueFd.h"

namespace vantrel::helper {
namespace {

// Larger files are not the administrator's few lines: the defaults hold.
constexpr std::size_t kMostBytes = 16 * 1024;

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

HelperSettings ParseHelperSettings(std::string_view text) {
  HelperSettings settings;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest was the last line, and emptying text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // A later line wins: "frames = on" then "frames = ON" leaves false, as case counts.
    if (Trimmed(line.substr(0, equals)) == "frames") settings.frames = Trimmed(line.substr(equals + 1)) == "on";
  }
  return settings;
}

HelperSettings ReadHelperSettings(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; O_NOFOLLOW refuses a final
  // symbolic link.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  // Asked of the descriptor, so the file checked is the file read.
  if (!file || ::fstat(file.Get(), &status) != 0) return {};
  if (!S_ISREG(status.st_mode) || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {};
  if (static_cast<std::size_t>(status.st_size) > kMostBytes) return {};
  std::array<char, kMostBytes> buffer;
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t got = ::read(file.Get(), buffer.data() + length, buffer.size() - length);
    if (got < 0) return {};
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  return ParseHelperSettings(std::string_view(buffer.data(), length));
}

}  // namespace vantrel::helper
