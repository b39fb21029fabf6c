// The process's own privileges: which capabilities it holds, giving them all up, and whether it
// was started with raised privileges (set-user-ID, set-group-ID or file capabilities).
#pragma once

namespace vantrel {

// Whether `capability` (CAP_NET_RAW, ...) is in the effective set.
bool HasCapability(int capability);

// Whether the kernel started this program in secure mode (AT_SECURE): set-user-ID, set-group-ID
// or file capabilities raised its privileges above those of the user who started it.
bool StartedWithRaisedPrivileges();

enum class BoundingSet {
  Keep,  // programs this one starts may still gain capabilities from their files (the helper)
  Drop,  // nothing this process starts can ever gain a capability again (needs CAP_SETPCAP)
};

// Gives up every capability: effective, permitted, inheritable and ambient sets emptied, and the
// bounding set too when asked and allowed. Throws std::runtime_error when the kernel refuses.
void DropAllCapabilities(BoundingSet boundingSet);

// Gives up raised privileges for good, before anything the user's environment chooses is loaded:
// the real group and user ids become the effective and saved ones too (setresgid, then setresuid),
// every capability is dropped (the bounding set too where allowed), and then all of it is checked.
// Throws std::runtime_error when any step fails or the check finds a privilege left.
void GiveUpRaisedPrivileges();

}  // namespace vantrel
