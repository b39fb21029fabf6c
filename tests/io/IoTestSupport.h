// Child processes for the io tests: work run in a child (under another user, or with mounts of
// its own) whose outcome comes back as text.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/Files.h"

namespace vantrel::testing {

// Runs `body` in a child process and returns what it returns: empty for success, otherwise a
// description of what went wrong (assertions cannot report from a child).
inline std::string InChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return SystemError("pipe");
  const pid_t child = ::fork();
  if (child < 0) return SystemError("fork");
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = std::string("exception: ") + error.what();
    }
    (void)!::write(channel[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string result;
  char chunk[512];
  for (ssize_t count; (count = ::read(channel[0], chunk, sizeof chunk)) > 0;)
    result.append(chunk, static_cast<std::size_t>(count));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child ended abnormally)";
  return result;
}

// An unprivileged user and group for tests that run part of their work as someone else.
inline constexpr uid_t kOtherUser = 4242;
inline constexpr gid_t kOtherGroup = 4343;

// Inside a child: become kOtherUser with kOtherGroup and no supplementary groups.
inline std::string BecomeOtherUser() {
  if (::setgroups(0, nullptr) != 0) return SystemError("setgroups");
  if (::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0) return SystemError("setresgid");
  if (::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) return SystemError("setresuid");
  return {};
}

}  // namespace vantrel::testing
