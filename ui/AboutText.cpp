/*
 * Reads the file whole, picks the encoding by whether the bytes are valid UTF-8, and then brings
 * the line ends to LF in one pass.
 */
#include "ui/AboutText.h"

#include "io/Cp932.h"
#include "io/Files.h"

namespace vantrel::ui {

std::optional<std::string> ReadAboutText(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::nullopt;
  std::string bytes = ReadFileBytes(file);
  std::string text;
  if (IsValidUtf8(bytes)) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (std::string_view(bytes).starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
    text = std::move(bytes);
  } else {
    text = Cp932ToUtf8(bytes);
  }
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // Skips the LF of a CR LF pair, so "a\r\nb" gets one line end, as a lone CR does.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

}  // namespace vantrel::ui
