// The error of setting up the name lookups, apart from the lookups themselves, so that callers of
// NameService see no c-ares header.
#pragma once

#include <stdexcept>

namespace vantrel {

// The name lookups cannot be set up (the name server configuration could not be read, or the
// settings name servers that cannot be used).
class NameServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vantrel
