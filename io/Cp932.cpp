#include "io/Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vantrel {
namespace {

struct IconvCloser {
  void operator()(iconv_t handle) const { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Runs `input` through iconv. Where iconv stops at bytes it cannot convert (EILSEQ, EINVAL),
// `onInvalid` is asked how many bytes to skip and what to write in their place; it throws to
// give up instead.
template <typename OnInvalid>
std::string Convert(std::string_view input, const char* to, const char* from, OnInvalid onInvalid) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1))
    throw EncodingError(std::string("cannot convert from ") + from + " to " + to + ": " + std::strerror(errno));
  IconvHandle handle(raw);
  std::string output;
  std::string buffer(input);
  char* in = buffer.data();
  std::size_t inLeft = buffer.size();
  char chunk[4096];
  while (inLeft > 0) {
    char* out = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t result = iconv(handle.get(), &in, &inLeft, &out, &outLeft);
    output.append(chunk, sizeof chunk - outLeft);
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    const std::size_t offset = static_cast<std::size_t>(in - buffer.data());
    const std::size_t skipped = onInvalid(std::string_view(in, inLeft), offset, output);
    in += skipped;
    inLeft -= skipped;
  }
  return output;
}

// Converts strictly: bytes that cannot be converted are an error.
std::string Convert(std::string_view input, const char* to, const char* from) {
  return Convert(input, to, from, [to, from](std::string_view, std::size_t offset, std::string&) -> std::size_t {
    throw EncodingError(std::string("text cannot be converted from ") + from + " to " + to + " at byte " +
                        std::to_string(offset));
  });
}

// The bytes a UTF-8 sequence at the start of `bytes` needs to be well formed (Unicode's table
// 3-7): the allowed range of each byte after the lead, by lead byte. Zero for no such lead.
struct LeadRule {
  std::size_t length;
  unsigned char secondLow, secondHigh;
};
LeadRule RuleFor(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes at the start of `bytes` make one character for the conversion to skip: the
// whole sequence when it is well formed (a character CP932 lacks), else its longest well-formed
// start, at least one byte (so "\xE3\x81" cut short by the end counts once, as one broken
// character).
std::size_t BytesOfOneCharacter(std::string_view bytes) {
  const LeadRule rule = RuleFor(static_cast<unsigned char>(bytes[0]));
  if (rule.length <= 1) return 1;
  std::size_t taken = 1;
  for (; taken < rule.length && taken < bytes.size(); ++taken) {
    const auto byte = static_cast<unsigned char>(bytes[taken]);
    const unsigned char low = taken == 1 ? rule.secondLow : 0x80;
    const unsigned char high = taken == 1 ? rule.secondHigh : 0xBF;
    if (byte < low || byte > high) break;
  }
  return taken;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  // A character with no CP932 form, or bytes that are not UTF-8: either is one "?", as the
  // system's own conversion writes it, and the conversion goes on after it.
  return Convert(utf8, "CP932", "UTF-8", [](std::string_view rest, std::size_t, std::string& output) {
    output += '?';
    return BytesOfOneCharacter(rest);
  });
}

std::string Cp932ToUtf8(std::string_view cp932) { return Convert(cp932, "UTF-8", "CP932"); }

bool IsValidUtf8(std::string_view text) {
  try {
    Convert(text, "UTF-8", "UTF-8");
    return true;
  } catch (const EncodingError&) {
    return false;
  }
}

}  // namespace vantrel
