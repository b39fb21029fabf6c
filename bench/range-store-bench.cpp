// How long the stored range list takes to load and to save as it grows: prints one line per list
// size (file size, load and save time, best of three). No network, no window.
//   build/bin/range-store-bench [ITEMS ...]      (default: 10000 30000 100000)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/AddressRange.h"
#include "ranges/AddressText.h"
#include "ranges/RangeList.h"
#include "settings/RangeStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double BestOfThree(const std::function<void()>& work) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// A list of `count` different ranges, every other one checked, the last one selected.
void FillList(vantrel::RangeList& list, int count) {
  for (int i = 0; i < count; ++i) {
    const auto start = vantrel::Ipv4Address::FromOctets(10, (i >> 16) & 255, (i >> 8) & 255, i & 255);
    list.Append(vantrel::RangeEntryText(vantrel::AddressRange(start, start)));
    list.SetChecked(i, i % 2 == 0);
  }
  list.SetSelectedIndex(count - 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 30000, 100000};

  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  const auto file = folder / "Kestrami.dat";
  std::printf("%10s %12s %10s %10s\n", "items", "file bytes", "load s", "save s");
  for (const int size : sizes) {
    vantrel::RangeList list;
    FillList(list, size);
    const double save = BestOfThree([&] {
      std::filesystem::remove(file);
      vantrel::SaveRangeList(list, file);
    });
    vantrel::RangeList loaded;
    const double load =
        BestOfThree([&] { vantrel::LoadRangeList(loaded, file, [] { return vantrel::Ipv4Address(); }); });
    if (loaded.Count() != size) std::printf("loaded %d items, not %d\n", loaded.Count(), size);
    std::printf("%10d %12ju %10.3f %10.3f\n", size, static_cast<std::uintmax_t>(std::filesystem::file_size(file)), load,
                save);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
