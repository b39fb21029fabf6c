/*
 * Ids are served from an array that is refilled whole once its last entry is used.
 */
#include "net/names/TransactionIds.h"

#include <sys/random.h>
#include <sys/types.h>

#include <random>

namespace vantrel {

std::uint16_t TransactionIds::Next() {
  if (next_ == ids_.size()) Refill();
  return ids_[next_++];
}

void TransactionIds::Refill() {
  const std::size_t bytes = sizeof ids_;
  // A signal can cut so large a request short; a partial fill is replaced like a failed one.
  if (::getrandom(ids_.data(), bytes, 0) != static_cast<ssize_t>(bytes)) {
    std::random_device device;
    for (std::uint16_t& id : ids_) id = static_cast<std::uint16_t>(device() & 0xFFFF);
  }
  next_ = 0;
}

}  // namespace vantrel
