// The cases of Add's rules, in one table that every layer adding a range reads: the range
// editing, the sweep command's range arguments and the window's range page.
//
// tests/ranges/add-rules.tsv: UTF-8, one header line "name<TAB>start<TAB>end<TAB>refusal<TAB>entry",
// then one case per line. start and end are the addresses as typed into the range page's two
// fields: dotted, with parts left out (and an empty field) reading as 0, so 0.0.0.0 is a blank
// field. refusal is the text Add refuses with; entry is the list entry Add appends. Exactly one
// of the two is given.
#pragma once

#include <array>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

struct AddRuleCase {
  std::string name;
  std::string start;
  std::string end;
  std::string refusal;  // empty: accepted
  std::string entry;    // empty: refused

  bool Refused() const { return !refusal.empty(); }
};

namespace add_rules_detail {

inline std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    fields.push_back(line.substr(from, tab - from));
  fields.push_back(line.substr(from));
  return fields;
}

}  // namespace add_rules_detail

// Every case of the table; throws std::runtime_error for a table that is missing or malformed,
// so that a broken table fails the tests instead of leaving them with nothing to check.
inline std::vector<AddRuleCase> ReadAddRuleCases(const std::string& table = VANTREL_ADD_RULES_TABLE) {
  std::ifstream in(table, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + table);
  const auto malformed = [&](int number, const std::string& why) {
    return std::runtime_error(table + " line " + std::to_string(number) + ": " + why);
  };
  std::vector<AddRuleCase> cases;
  std::set<std::string> names;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != "name\tstart\tend\trefusal\tentry") throw malformed(number, "not the header line");
      continue;
    }
    const std::vector<std::string> fields = add_rules_detail::SplitFields(line);
    if (fields.size() != 5) throw malformed(number, "has " + std::to_string(fields.size()) + " fields, not 5");
    AddRuleCase c{fields[0], fields[1], fields[2], fields[3], fields[4]};
    if (c.name.empty() || !names.insert(c.name).second) throw malformed(number, "no name, or a name used before");
    if (c.refusal.empty() == c.entry.empty()) throw malformed(number, "needs either a refusal or an entry");
    cases.push_back(std::move(c));
  }
  if (cases.empty()) throw std::runtime_error(table + " holds no cases");
  return cases;
}

// The four octets of an address as typed into a field: parts left out read as 0.
inline std::array<int, 4> TypedOctets(std::string_view typed) {
  std::array<int, 4> octets{};
  std::size_t part = 0;
  for (const char c : typed) {
    if (c == '.') {
      if (++part == octets.size()) throw std::runtime_error("more than four parts in \"" + std::string(typed) + "\"");
    } else if (c >= '0' && c <= '9') {
      octets[part] = octets[part] * 10 + (c - '0');
      if (octets[part] > 255) throw std::runtime_error("a part above 255 in \"" + std::string(typed) + "\"");
    } else {
      throw std::runtime_error("not an address as typed: \"" + std::string(typed) + "\"");
    }
  }
  return octets;
}

// The same address written out whole, e.g. "192.168" as "192.168.0.0" and "" as "0.0.0.0".
inline std::string TypedAsDotted(std::string_view typed) {
  const std::array<int, 4> octets = TypedOctets(typed);
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]);
}

}  // namespace vantrel::testing
