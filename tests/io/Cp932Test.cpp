// UTF-8 to CP932 as the export needs it: what has no CP932 form becomes "?", one per character,
// and bytes that are not UTF-8 become "?" too, one per broken sequence.
#include <gtest/gtest.h>

#include <string>

#include "io/Cp932.h"

namespace vantrel {
namespace {

TEST(Cp932Test, CharactersWithoutACp932FormBecomeQuestionMarks) {
  const struct {
    const char* name;
    std::string utf8;
    std::string cp932;
  } cases[] = {
      {"ascii", "pc-01.test", "pc-01.test"},
      {"japanese", "ＩＰアドレス", "\x82\x68\x82\x6F\x83\x41\x83\x68\x83\x8C\x83\x58"},
      {"accented letter", "caf\xC3\xA9-pc", "caf?-pc"},
      {"four-byte character", "PC\xF0\x9F\x98\x80!", "PC?!"},
      {"two unmappable in a row", "\xC3\xA9\xC3\xA8", "??"},
      {"stray continuation bytes", "a\x80\x80z", "a??z"},
      {"byte that never starts UTF-8", "\xFF\xFEpc", "??pc"},
      {"sequence cut short by the end", "a\xE3\x81", "a?"},
      {"sequence cut short by ASCII", "\xE3\x81z", "?z"},
      {"overlong encoding of '/'", "\xC0\xAF", "??"},
      {"surrogate half", "\xED\xA0\x80", "???"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
  }
}

TEST(Cp932Test, Cp932ReadsBackToUtf8) {
  EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932("テスト ＰＣ")), "テスト ＰＣ");
  EXPECT_THROW(Cp932ToUtf8("\x81"), EncodingError);
}

}  // namespace
}  // namespace vantrel
