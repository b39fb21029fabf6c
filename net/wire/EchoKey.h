// The secret of one part of a sweep and the echo requests made with it. Each echo's sequence
// number and its 56 data bytes are a keyed hash (SipHash-2-4, libsodium's crypto_shorthash) of
// the address it goes to and which of that address's echoes it is. A host that sees the echoes
// to itself learns nothing about those to any other address, so it can neither answer for
// another address nor forge an ICMP error that quotes one of its echoes: a reply or an error
// counts only when it carries exactly what was sent to that very address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/Ipv4Address.h"
#include "net/wire/EchoPacket.h"

namespace vantrel {

// The sequence number and data of one echo.
struct KeyedEcho {
  std::uint16_t sequence = 0;
  EchoData data{};
  friend bool operator==(const KeyedEcho&, const KeyedEcho&) = default;
};

class EchoKey {
 public:
  static constexpr std::size_t kSize = 16;  // crypto_shorthash_KEYBYTES
  using Secret = std::array<std::uint8_t, kSize>;

  // A fresh secret from the kernel's random numbers (getrandom). Throws std::runtime_error when
  // there are none.
  static EchoKey Draw();
  explicit EchoKey(const Secret& secret);

  // Echo `attempt` (0: the first) to `address`.
  KeyedEcho For(Ipv4Address address, int attempt) const;
  // The request as it leaves with `identifier`.
  EchoPacket Request(std::uint16_t identifier, Ipv4Address address, int attempt) const;

  // Which of the first `attempts` echoes to the reply's source the reply answers: the one whose
  // sequence number and data it carries, with `identifier`. nullopt for any other reply.
  std::optional<int> AttemptAnswered(const EchoReply& reply, std::uint16_t identifier, int attempts) const;
  // Which of the first `attempts` echoes to the error's destination the error quotes: its first
  // 8 bytes (type, code, checksum over the keyed data, identifier, sequence) must be exactly
  // that echo's. nullopt for any other error.
  std::optional<int> AttemptQuoted(const QuotedEcho& quoted, std::uint16_t identifier, int attempts) const;

 private:
  Secret secret_;
};

}  // namespace vantrel
