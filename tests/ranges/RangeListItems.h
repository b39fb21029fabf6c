// Range lists written as short item lists in tests: each item is its text, with "*" at the end
// when the item is checked.
#pragma once

#include <string>
#include <vector>

#include "ranges/RangeList.h"

namespace vantrel::testing {

inline std::vector<std::string> ListItems(const RangeList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Text(i) + (list.Checked(i) ? "*" : ""));
  return items;
}

inline void FillList(RangeList& list, const std::vector<std::string>& items, int selected) {
  list.Clear();
  for (const std::string& item : items) {
    const bool checked = !item.empty() && item.back() == '*';
    list.Append(checked ? item.substr(0, item.size() - 1) : item);
    if (checked) list.SetChecked(list.Count() - 1, true);
  }
  list.SetSelectedIndex(selected);
}

}  // namespace vantrel::testing
