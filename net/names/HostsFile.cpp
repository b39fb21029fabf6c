/*
 * Maps IPv4 addresses to names from a hosts file and keeps that map current on a background
 * thread. Check hands out a number and wakes the thread; Serve compares the file's stamp with the
 * last one, parses the file again only if it changed, publishes the table and the finished number,
 * then calls checked_. The mutex guards the numbers, the stamp and the table pointer, but is not
 * held during file access or the callback.
 */
#include "net/names/HostsFile.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>

#include "net/names/NameText.h"

namespace vantrel {
namespace {

constexpr std::string_view kBlanks = " \t\r";

// The next blank-separated field of `line`, taken off its front.
std::string_view NextField(std::string_view& line) {
  const auto start = line.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = std::min(line.find_first_of(kBlanks), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// Four decimal octets as inet_pton reads them: 0 to 255, no leading zeros, nothing else.
std::optional<std::uint32_t> DottedAddress(std::string_view field) {
  std::uint32_t address = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (field.empty() || field.front() != '.') return std::nullopt;
      field.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    const auto digits = static_cast<std::size_t>(end - field.data());
    // from_chars stops at the first non-digit, so "1.2" reads as 1 and leaves the dot for the next
    // round. "01" and "256" fail here, and so does "::1", which has no digit in front.
    if (error != std::errc() || digits == 0 || digits > 3 || value > 255 || (digits > 1 && field.front() == '0'))
      return std::nullopt;
    address = (address << 8) | value;
    field.remove_prefix(digits);
  }
  if (!field.empty()) return std::nullopt;
  return address;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  const std::streamoff size = file.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  file.seekg(0);
  file.read(text.data(), size);
  // The file may have shrunk since its size was taken; only what was read is kept.
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

}  // namespace

HostsTable HostsTable::Parse(std::string_view text) {
  HostsTable table;
  table.names_.reserve(text.size() / 32);
  while (!text.empty()) {
    const auto lineEnd = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, lineEnd);
    text.remove_prefix(std::min(lineEnd + 1, text.size()));
    line = line.substr(0, line.find('#'));
    const auto address = DottedAddress(NextField(line));
    // The first line to give an address a name wins; a line whose name comes out empty does not
    // claim the address.
    if (!address || table.names_.contains(*address)) continue;
    std::string name = DnsNameText(NextField(line));
    if (!name.empty()) table.names_.emplace(*address, std::move(name));
  }
  return table;
}

std::string HostsTable::NameOf(Ipv4Address address) const {
  const auto found = names_.find(address.Value());
  return found == names_.end() ? std::string() : found->second;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // Device and inode tell apart a file put in place by a rename, even if size and time agree.
  return FileStamp{status.st_dev, status.st_ino, status.st_size,
                   std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

HostsFileReader::HostsFileReader(std::filesystem::path path, std::function<void()> checked)
    : path_(std::move(path)), checked_(std::move(checked)), table_(std::make_shared<const HostsTable>()) {
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

// The stop request wakes the wait in Serve, and joining here ends the thread before any member is
// destroyed. This must not run from checked_, where the thread would join itself.
HostsFileReader::~HostsFileReader() {
  thread_.request_stop();
  thread_.join();
}

std::uint64_t HostsFileReader::Check() {
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    // One asked for and not begun yet (the thread takes the latest number when it begins) will do.
    number = ++asked_;
  }
  wake_.notify_one();
  return number;
}

bool HostsFileReader::Finished(std::uint64_t check) const {
  const std::lock_guard lock(mutex_);
  // One pass completes the checks asked for before it began: if 1 and 2 are both waiting,
  // finished_ goes straight to 2 and both are done.
  return finished_ >= check;
}

// The caller shares ownership, so a table in use outlives its replacement.
std::shared_ptr<const HostsTable> HostsFileReader::Table() const {
  const std::lock_guard lock(mutex_);
  return table_;
}

void HostsFileReader::Serve(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (wake_.wait(lock, stop, [this] { return asked_ > finished_; })) {
    const std::uint64_t number = asked_;
    const std::optional<FileStamp> known = stamp_;
    lock.unlock();
    // Taken before the read: a stamp taken after it could hide a change made during the read from
    // the next check.
    const std::optional<FileStamp> stamp = StampOf(path_);
    std::shared_ptr<const HostsTable> table;
    if (stamp != known)
      table = std::make_shared<const HostsTable>(stamp ? HostsTable::Parse(ReadWholeFile(path_)) : HostsTable());
    lock.lock();
    stamp_ = stamp;
    if (table) table_ = std::move(table);
    finished_ = number;
    // Finished and Table lock the mutex, so a callback that calls them would deadlock if it were
    // still held.
    lock.unlock();
    checked_();
    lock.lock();
  }
}

}  // namespace vantrel
