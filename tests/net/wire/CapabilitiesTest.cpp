// Giving up raised privileges for good, in a child process that is first given them the way the
// kernel gives them to a program started set-user-ID root, set-group-ID root or with a file
// capability by an ordinary user (4242, group 4343). Needs root to set that up.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "net/wire/Capabilities.h"

namespace vantrel {
namespace {

constexpr uid_t kUser = 4242;
constexpr gid_t kGroup = 4343;

enum class Raised { SetUserIdRoot, SetGroupIdRoot, FileCapability };

// Sets up `raised` in this process: the ids as they are right after such a start.
bool Raise(Raised raised) {
  switch (raised) {
    case Raised::SetUserIdRoot:
      return ::setresgid(kGroup, kGroup, kGroup) == 0 && ::setresuid(kUser, 0, 0) == 0;
    case Raised::SetGroupIdRoot:
      // The user's own user ids with group 0 effective and saved; root's capabilities go with its
      // user id, so only the group is raised.
      return ::setresgid(kGroup, 0, 0) == 0 && ::setresuid(kUser, kUser, kUser) == 0;
    case Raised::FileCapability: {
      // The user's own ids, holding CAP_NET_RAW effective and permitted as a file would give it.
      if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
      if (::setresgid(kGroup, kGroup, kGroup) != 0 || ::setresuid(kUser, kUser, kUser) != 0) return false;
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
      data[0].effective = data[0].permitted = 1u << CAP_NET_RAW;
      return ::syscall(SYS_capset, &header, data) == 0 && HasCapability(CAP_NET_RAW);
    }
  }
  return false;
}

// What /proc/self/status says of the ids and the effective and permitted capabilities.
std::string StatusLines() {
  std::string lines;
  char line[256];
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return "<no /proc/self/status>";
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "Uid:", 4) == 0 || std::strncmp(line, "Gid:", 4) == 0 ||
        std::strncmp(line, "CapEff:", 7) == 0 || std::strncmp(line, "CapPrm:", 7) == 0 ||
        std::strncmp(line, "CapInh:", 7) == 0 || std::strncmp(line, "CapAmb:", 7) == 0)
      lines += line;
  std::fclose(status);
  return lines;
}

TEST(Capabilities, RaisedPrivilegesAreGivenUpForGood) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a child raised privileges";
  const struct {
    const char* name;
    Raised raised;
  } cases[] = {
      {"set-user-ID root", Raised::SetUserIdRoot},
      {"set-group-ID root", Raised::SetGroupIdRoot},
      {"file capability cap_net_raw+ep", Raised::FileCapability},
  };
  const std::string expected =
      "Uid:\t4242\t4242\t4242\t4242\nGid:\t4343\t4343\t4343\t4343\n"
      "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\n"
      "CapEff:\t0000000000000000\nCapAmb:\t0000000000000000\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      std::string result;
      if (!Raise(c.raised)) {
        result = "could not set up the raised privileges";
      } else {
        try {
          GiveUpRaisedPrivileges();
          // No way back: the saved ids are gone, and no capability is left to regain them with.
          result = StatusLines();
          if (::setresuid(-1, 0, -1) == 0 || ::setresgid(-1, 0, -1) == 0) result += "root regained\n";
        } catch (const std::exception& error) {
          result = std::string("threw: ") + error.what();
        }
      }
      (void)!::write(report[1], result.data(), result.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string got;
    char chunk[512];
    for (ssize_t count; (count = ::read(report[0], chunk, sizeof chunk)) > 0;) got.append(chunk, count);
    ::close(report[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace vantrel
