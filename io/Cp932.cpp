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

std::string Convert(std::string_view input, const char* to, const char* from) {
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
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      const std::size_t offset = static_cast<std::size_t>(in - buffer.data());
      throw EncodingError(std::string("text cannot be converted from ") + from + " to " + to + " at byte " +
                          std::to_string(offset));
    }
  }
  return output;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) { return Convert(utf8, "CP932", "UTF-8"); }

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
