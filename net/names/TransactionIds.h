// Transaction ids for queries. They are random, so that an answer cannot be forged without
// seeing the query. They come from the kernel's random bytes, fetched a batch at a time: one call
// for each 2,048 ids instead of one for each query, which counts for a block of 65,536 addresses
// asked at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

class TransactionIds {
 public:
  std::uint16_t Next();

 private:
  void Refill();

  std::array<std::uint16_t, 2048> ids_{};
  std::size_t next_ = ids_.size();
};

}  // namespace vantrel
