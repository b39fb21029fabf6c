// Conversion between the program's UTF-8 text and CP932 (the Shift-JIS of Japanese Windows
// systems), the code page of the export file, the settings file and readme.txt.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Never refuses text: a character with no CP932 form becomes "?", as the system's own conversion
// writes it, and so does each broken UTF-8 sequence (its longest well-formed start, or one byte).
// Throws EncodingError only when the system has no converter.
std::string Utf8ToCp932(std::string_view utf8);
// Throws EncodingError when the bytes are not valid CP932.
std::string Cp932ToUtf8(std::string_view cp932);
bool IsValidUtf8(std::string_view text);

}  // namespace vantrel
