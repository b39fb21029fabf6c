// Real name lookups through the system resolver. CTest runs this inside the scanner namespace of
// an isolated testbed, whose resolv.conf names 127.0.0.1 where nothing listens, so no query leaves
// the machine. The test process then lays a hosts file of its own over /etc/hosts in a private
// mount namespace, so that a canonical name and its alias differ. Needs root, as CI has.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "net/names/SystemNameResolver.h"
#include "tests/support/Files.h"

namespace vantrel {
namespace {

class NameLookupLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only this process sees the mount, and it goes with the process.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const testing::TempFolder folder;  // removed at the end of this call: the mount keeps the file
    const std::filesystem::path hosts = folder / "hosts";
    testing::WriteBytes(hosts,
                        "127.0.0.1 localhost\n198.18.7.7 canonical-name.test alias-name.test\n"
                        "198.18.7.8 caf\xC3\xA9-pc\n198.18.7.9 \xE2\x80\xAEgpj.exe\x7F\n");
    ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  }
};

TEST_F(NameLookupLive, LookupHostNameFindsReverseAndCanonicalNames) {
  const struct {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"reverse", "198.18.7.7", "canonical-name.test"},
      {"forward of an alias gives the canonical name", "alias-name.test", "canonical-name.test"},
      {"forward of the canonical name", "canonical-name.test", "canonical-name.test"},
      {"reverse without a name", "198.18.200.1", ""},
      {"reverse of a UTF-8 name, as written", "198.18.7.8", "caf\xC3\xA9-pc"},
      {"reverse of a name with an override and DEL, both removed", "198.18.7.9", "gpj.exe"},
      {"forward without an address", "no-such-host.test", ""},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LookupHostName(c.text), c.expected);
  }
}

TEST_F(NameLookupLive, SystemNameResolverAnswersFromTheSystemResolver) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> names;
  {
    SystemNameResolver resolver(2);
    for (const Ipv4Address address :
         {Ipv4Address::FromOctets(198, 18, 7, 7), Ipv4Address::FromOctets(198, 18, 200, 1)}) {
      resolver.Resolve(address, {}, [&](std::string name) {
        std::lock_guard lock(mutex);
        names.push_back(std::move(name));
        arrived.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return names.size() == 2; }));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"", "canonical-name.test"}));
}

}  // namespace
}  // namespace vantrel
