// The echo engine's clock. Its bookkeeping never reads the clock itself: every call that depends
// on time takes `now`, so that the rules are tested with made-up times.
#pragma once

#include <chrono>

namespace vantrel {

using EchoClock = std::chrono::steady_clock;
using EchoTimePoint = EchoClock::time_point;
using EchoDuration = EchoClock::duration;  // nanoseconds

}  // namespace vantrel
