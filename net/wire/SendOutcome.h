// What the kernel's answer to sending one probe (an echo request, an ARP request) from a
// non-blocking socket means for the address it was meant for.
#pragma once

namespace vantrel {

enum class SendOutcome {
  Sent,     // the kernel took the probe
  Busy,     // the kernel pushed back; the same address must be tried again shortly
  Refused,  // the kernel will not send to this address; it cannot answer
};

// What an errno from sending means for the address (0: sent).
SendOutcome ClassifySendError(int error);

}  // namespace vantrel
