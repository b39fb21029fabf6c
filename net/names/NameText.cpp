#include "net/names/NameText.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "io/Cp932.h"

namespace vantrel {
namespace {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // bytes it takes in the text
};

// The well-formed UTF-8 sequence at the start of `text` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); nullopt when the first byte does not start one.
std::optional<CodePoint> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return CodePoint{value, length};
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that show nothing themselves but change how the text around them is shown or
// joined, so that a name can pass for another one.
bool IsHiddenFormatting(char32_t c) {
  return c == 0x00AD                      // soft hyphen
         || c == 0x061C                   // Arabic letter mark (bidirectional)
         || (c >= 0x200B && c <= 0x200F)  // zero-width space, non-joiner, joiner; LRM, RLM
         || (c >= 0x202A && c <= 0x202E)  // embeddings and overrides
         || (c >= 0x2060 && c <= 0x2064)  // word joiner, invisible operators
         || (c >= 0x2066 && c <= 0x206F)  // isolates, deprecated format characters
         || c == 0xFEFF;                  // zero-width no-break space (byte order mark)
}

bool IsCp932Control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string SafeNameText(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    const auto point = DecodeUtf8(text);
    if (!point) {
      text.remove_prefix(1);
      continue;
    }
    if (!IsControl(point->value) && !IsHiddenFormatting(point->value)) kept.append(text.substr(0, point->length));
    text.remove_prefix(point->length);
  }
  return kept;
}

std::string DnsNameText(std::string_view name) {
  std::string kept = SafeNameText(name);
  std::erase(kept, ' ');
  while (!kept.empty() && kept.back() == '.') kept.pop_back();
  return kept;
}

std::string NetBiosNameText(std::string_view padded) {
  std::string kept;
  for (const char c : padded)
    if (!IsCp932Control(static_cast<unsigned char>(c))) kept += c;
  const std::string trimmed(TrimSpaces(kept));
  const bool ascii =
      std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return trimmed;
  try {
    return SafeNameText(Cp932ToUtf8(trimmed));
  } catch (const EncodingError&) {
    return {};
  }
}

}  // namespace vantrel
