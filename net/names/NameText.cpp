#include "net/names/NameText.h"

#include <algorithm>

#include "io/Cp932.h"

namespace vantrel {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsPrintableAscii(unsigned char c) { return c > 0x20 && c < 0x7F; }

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string DnsNameText(std::string_view name) {
  std::string kept;
  for (const char c : name)
    if (IsPrintableAscii(static_cast<unsigned char>(c))) kept += c;
  if (!kept.empty() && kept.back() == '.') kept.pop_back();
  return kept;
}

std::string NetBiosNameText(std::string_view padded) {
  std::string kept;
  for (const char c : padded)
    if (!IsControl(static_cast<unsigned char>(c))) kept += c;
  const std::string trimmed(TrimSpaces(kept));
  const bool ascii = std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return trimmed;
  try {
    return Cp932ToUtf8(trimmed);
  } catch (const EncodingError&) {
    return {};
  }
}

}  // namespace vantrel
