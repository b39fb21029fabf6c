// The hosts file's own reader: which name a line gives an address, and reading the file again
// only when it changed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "net/names/HostsFile.h"
#include "tests/support/Files.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Parses one text holding good, odd and malformed lines, then takes a reader through a series of
// changes to a real file. Check() starts a check and returns its number, the callback wakes the
// waiter, Finished() tells whether that check is done, and only then is Table() taken. Comparing
// the tables returned shows whether the file was read again. Each step in the reader test starts
// from the file the previous step left, so their order matters.
constexpr Ipv4Address A(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

TEST(HostsTableTest, GivesTheFirstNameOfTheFirstLineForAnAddress) {
  // The literal is split before "exe" because a hex escape takes in every hex digit after it, and
  // the "e" would become part of \xAE.
  const HostsTable table = HostsTable::Parse(
      "# comment line 198.18.0.9 commented\n"
      "127.0.0.1\tlocalhost\n"
      "198.18.0.1 first.test alias.test\n"
      "198.18.0.1 second.test\n"
      "  198.18.0.2   spaced.test   # a comment after the name\n"
      "198.18.0.3 caf\xC3\xA9-pc\n"
      "198.18.0.4 日本語-pc\n"
      "198.18.0.5 \xE2\x80\xAE"
      "exe.pc\xC2\x85\n"
      "198.18.0.6 trailing-dot.test.\r\n"
      "198.18.0.7\n"
      "198.18.0.7 named-later.test\n"
      "::1 ip6-localhost\n"
      "198.18.0 short.test\n"
      "198.18.0.300 octet.test\n"
      "198.18.0.8x glued.test\n"
      "198.18.00.12 leading-zero.test\n"
      "198.18.0.12. trailing-dot-address.test\n"
      "+198.18.0.12 signed.test\n"
      "198.18.0.1200 long-octet.test\n"
      "198.18.0.10 no-line-end.test");
  const struct {
    const char* label;
    Ipv4Address address;
    std::string expected;
  } rows[] = {
      {"loopback", A(127, 0, 0, 1), "localhost"},
      {"first line and canonical name win", A(198, 18, 0, 1), "first.test"},
      {"blanks and comment", A(198, 18, 0, 2), "spaced.test"},
      {"utf8 as written", A(198, 18, 0, 3), "caf\xC3\xA9-pc"},
      {"japanese as written", A(198, 18, 0, 4), "日本語-pc"},
      {"override and C1 control removed", A(198, 18, 0, 5), "exe.pc"},
      {"trailing dot and CR", A(198, 18, 0, 6), "trailing-dot.test"},
      {"a line without a name gives none", A(198, 18, 0, 7), "named-later.test"},
      {"commented out", A(198, 18, 0, 9), ""},
      {"last line without its end", A(198, 18, 0, 10), "no-line-end.test"},
      {"not in the file", A(198, 18, 0, 11), ""},
      {"addresses not in dotted decimal (leading zero, dot, sign, long octet)", A(198, 18, 0, 12), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(table.NameOf(row.address), row.expected);
  }
  EXPECT_EQ(table.Size(), 9u);
}

// Counts finished checks, so that a test can wait for one.
class CheckWaiter {
 public:
  // The callback keeps a pointer to this waiter, so the waiter must outlive the reader. Taking the
  // mutex keeps the notification from falling between the waiter's look at Finished() and its
  // going to sleep.
  std::function<void()> Callback() {
    return [this] {
      const std::lock_guard lock(mutex_);
      ++checks_;
      changed_.notify_all();
    };
  }
  // Asks the reader itself, so a check that finished before the wait began returns at once.
  // Finished() runs with mutex_ held, so the reader must not call back while holding a lock that
  // Finished() needs.
  bool WaitFor(const HostsFileReader& reader, std::uint64_t check) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return reader.Finished(check); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int checks_ = 0;
};

TEST(HostsFileReaderTest, ReadsTheFileAgainOnlyWhenItChanged) {
  testing::TempFolder folder;
  const auto path = folder / "hosts";
  const auto write = [](const std::filesystem::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next check.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  // Declared before the reader, and so destroyed after it.
  CheckWaiter waiter;
  HostsFileReader reader(path, waiter.Callback());
  const auto check = [&] {
    const std::uint64_t number = reader.Check();
    EXPECT_TRUE(waiter.WaitFor(reader, number));
    return reader.Table();
  };

  const auto missing = check();
  EXPECT_EQ(missing->Size(), 0u);

  write(path, "198.18.0.1 one.test\n");
  const auto first = check();
  EXPECT_EQ(first->NameOf(A(198, 18, 0, 1)), "one.test");
  // Unchanged: the same table, not read again.
  EXPECT_EQ(check(), first);

  // Longer: read again.
  write(path, "198.18.0.1 one.test\n198.18.0.2 two.test\n");
  // The size goes from 20 to 40 bytes.
  const auto longer = check();
  EXPECT_NE(longer, first);
  EXPECT_EQ(longer->NameOf(A(198, 18, 0, 2)), "two.test");

  // Same size, replaced by another file (another inode), as editors and package tools save.
  const auto replacement = folder / "hosts.new";
  // Only the case of letters differs, so the size stays at 40 bytes.
  write(replacement, "198.18.0.1 ONE.test\n198.18.0.2 TWO.test\n");
  std::filesystem::rename(replacement, path);
  const auto replaced = check();
  EXPECT_NE(replaced, longer);
  EXPECT_EQ(replaced->NameOf(A(198, 18, 0, 1)), "ONE.test");

  // Same size and inode, written again in place with a later modification time.
  {
    // Opening for both reading and writing keeps the contents; writing alone would truncate the
    // file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(32);
    file << "O";  // "TWO.test" becomes "TOO.test"
  }
  // Set after the stream has closed, since its final write would set the time again. The two
  // seconds make the change show even where file times are coarse.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
  const auto rewritten = check();
  EXPECT_NE(rewritten, replaced);
  EXPECT_EQ(rewritten->NameOf(A(198, 18, 0, 2)), "TOO.test");

  // Gone: no names.
  std::filesystem::remove(path);
  EXPECT_EQ(check()->Size(), 0u);
}

}  // namespace
}  // namespace vantrel
