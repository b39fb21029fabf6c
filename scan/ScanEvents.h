// What the scan reports to its owner besides its rows (those go to a ScanRowSink): its state,
// its progress, and what it said of a range as a whole.
#pragma once

#include <cstdint>
#include <string>

#include "scan/ScanState.h"

namespace vantrel {

// What the sweep of a checked item of the range list said of it as a whole (every address refused
// by the kernel, no route to it and the like; ARP replies not believed): the item's index and
// the notice, in a few words.
struct ScanNotice {
  int item = 0;
  std::string reason;

  friend bool operator==(const ScanNotice&, const ScanNotice&) = default;
};

struct ScanProgress {
  std::int64_t walked = 0;  // addresses decided so far
  std::int64_t total = 0;   // addresses of the ranges checked when the scan began (more if items
                            // are added while it runs)

  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

// Called on the owner's thread, from inside ScanDriver::Start, Stop and Pump. A handler reads the
// driver's rows and state but must not call Start, Stop or Pump. Every method does nothing unless
// overridden.
class ScanEvents {
 public:
  virtual ~ScanEvents() = default;
  virtual void StateChanged(ScanState /*state*/) {}
  virtual void ProgressChanged(const ScanProgress& /*progress*/) {}
  // A walk ended with something to say of it as a whole: notice `notice` of Notices() (the
  // window shows nothing for it: a range the kernel refused has simply no rows, and ARP replies
  // that were not believed changed none).
  virtual void RangeNotice(const ScanNotice& /*notice*/) {}
};

}  // namespace vantrel
