/*
 * Reads and empties the capability sets through the raw capget and capset system calls and prctl.
 * CurrentSets is the one reader of the three kernel-held sets, and both HasCapability and the
 * final check build on it. GiveUpRaisedPrivileges changes the group ids, then the user ids, then
 * drops capabilities, and finally reads everything back from the kernel instead of relying on the
 * return codes. Failures surface as std::runtime_error.
 */
#include "net/wire/Capabilities.h"

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vantrel {
namespace {

struct CapabilitySets {
  // Version 3 of the interface holds 64 capability bits per set, split over two 32-bit words,
  // hence the array below. The 0 is the pid field and means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

CapabilitySets CurrentSets() {
  CapabilitySets sets;
  if (::syscall(SYS_capget, &sets.header, sets.data) != 0)
    throw std::runtime_error(std::string("cannot read the process's capabilities: ") + std::strerror(errno));
  return sets;
}

// The highest capability number this kernel knows.
int LastCapability() {
  // When the file cannot be opened, the extraction leaves `last` untouched, so the CAP_LAST_CAP
  // this program was built with stands in.
  std::ifstream file("/proc/sys/kernel/cap_last_cap");
  int last = CAP_LAST_CAP;
  file >> last;
  return last;
}

// Reads errno when called, so no other call that may change errno can come between the failure and
// this.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Whether every set but the bounding one is empty.
bool HoldsNoCapability() {
  const CapabilitySets sets = CurrentSets();
  for (const auto& word : sets.data)
    if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) return false;
  // prctl gives 1 for a raised ambient capability and -1 for a number or an operation the kernel
  // does not know; comparing with > 0 counts the latter as not held.
  for (int capability = 0; capability <= LastCapability(); ++capability)
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, capability, 0, 0) > 0) return false;
  return true;
}

}  // namespace

bool HasCapability(int capability) {
  const CapabilitySets sets = CurrentSets();
  // Picks the 32-bit word, then the bit in it: capability 13 is bit 13 of word 0, capability 38 is
  // bit 6 of word 1.
  return (sets.data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

bool StartedWithRaisedPrivileges() { return ::getauxval(AT_SECURE) != 0; }

void DropAllCapabilities(BoundingSet boundingSet) {
  // EINVAL is tolerated because a kernel without ambient sets answers so, and then there is
  // nothing to clear.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    throw std::runtime_error(std::string("cannot clear the ambient capabilities: ") + std::strerror(errno));
  // Emptying the bounding set needs CAP_SETPCAP, so it comes before the other sets are emptied.
  if (boundingSet == BoundingSet::Drop && HasCapability(CAP_SETPCAP)) {
    for (int capability = 0; capability <= LastCapability(); ++capability)
      if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL)
        throw std::runtime_error(std::string("cannot drop capability ") + std::to_string(capability) +
                                 " from the bounding set: " + std::strerror(errno));
  }
  // Zeroed data words make the effective, permitted and inheritable sets empty in one call.
  CapabilitySets none;
  if (::syscall(SYS_capset, &none.header, none.data) != 0)
    throw std::runtime_error(std::string("cannot give up the process's capabilities: ") + std::strerror(errno));
}

void GiveUpRaisedPrivileges() {
  const gid_t group = ::getgid();
  const uid_t user = ::getuid();
  // Groups first: once the user ids are the real user's, the group ids could no longer be set.
  if (::setresgid(group, group, group) != 0) throw SystemError("cannot give up the raised group id");
  if (::setresuid(user, user, user) != 0) throw SystemError("cannot give up the raised user id");
  // The bounding set is emptied here only if CAP_SETPCAP is still effective after the id changes;
  // otherwise it stays as it is, and the checks below do not look at it.
  DropAllCapabilities(BoundingSet::Drop);

  uid_t realUser, effectiveUser, savedUser;
  gid_t realGroup, effectiveGroup, savedGroup;
  if (::getresuid(&realUser, &effectiveUser, &savedUser) != 0 ||
      ::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0)
    throw SystemError("cannot read the process's ids");
  // The saved ids count as much as the effective ones: a process may switch back to a saved id
  // later.
  if (realUser != user || effectiveUser != user || savedUser != user || realGroup != group || effectiveGroup != group ||
      savedGroup != group)
    throw std::runtime_error("the raised user or group id is still held");
  if (!HoldsNoCapability()) throw std::runtime_error("a capability is still held");
}

}  // namespace vantrel
