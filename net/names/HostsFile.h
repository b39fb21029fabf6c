// The hosts file, read by our own small reader: once, into a table by address, and again only
// when the file changes (its size, modification time or inode), on a thread of its own: a
// hosts file can hold 150,000 lines, and is never read on the thread that runs the deadlines.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/Ipv4Address.h"

namespace vantrel {

// What a reverse lookup in the hosts file finds: for each IPv4 address the first name (the
// canonical one) of the first line that gives the address, as the system resolver takes it; the
// name as DnsNameText gives it.
class HostsTable {
 public:
  // Lines "address name [alias ...]"; "#" starts a comment; lines whose first field is not a
  // dotted IPv4 address (IPv6 lines among them) are skipped.
  static HostsTable Parse(std::string_view text);

  // "" when the file does not name the address.
  std::string NameOf(Ipv4Address address) const;
  std::size_t Size() const { return names_.size(); }

 private:
  std::unordered_map<std::uint32_t, std::string> names_;
};

// What tells one version of a file from another without reading it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
// nullopt when the file cannot be seen (it is then read as empty).
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// Keeps a HostsTable of one file current on a thread of its own. Check() asks the thread to look
// at the file (stat only) and to read it again when its stamp changed; `checked` then runs on that
// thread. Checks are numbered; Table() is the table as of the last finished check.
class HostsFileReader {
 public:
  HostsFileReader(std::filesystem::path path, std::function<void()> checked);
  ~HostsFileReader();
  HostsFileReader(const HostsFileReader&) = delete;
  HostsFileReader& operator=(const HostsFileReader&) = delete;

  // The number of the check asked for; a check already asked for and not yet begun is shared.
  std::uint64_t Check();
  bool Finished(std::uint64_t check) const;
  std::shared_ptr<const HostsTable> Table() const;

 private:
  void Serve(const std::stop_token& stop);

  const std::filesystem::path path_;
  const std::function<void()> checked_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::uint64_t asked_ = 0;
  std::uint64_t finished_ = 0;
  std::optional<FileStamp> stamp_;
  std::shared_ptr<const HostsTable> table_;
  std::jthread thread_;  // last: stops before the rest goes
};

}  // namespace vantrel
