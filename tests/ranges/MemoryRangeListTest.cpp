// The in-memory range list against the range-list contract.
#include <memory>

#include "ranges/RangeList.h"
#include "tests/ranges/RangeListContract.h"

namespace vantrel::testing {
namespace {

struct MemoryListFactory {
  std::unique_ptr<RangeList> Make() { return std::make_unique<MemoryRangeList>(); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, RangeListContract, ::testing::Types<MemoryListFactory>);

}  // namespace vantrel::testing
