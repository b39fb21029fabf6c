/*
 * Derives each echo's sequence number and data from the secret, the address and the attempt
 * number, so nothing is stored per echo sent. To recognise a reply or a quoted error, the same
 * values are computed again for each candidate attempt and compared. Draw must succeed in starting
 * libsodium before it fills a secret from the kernel.
 */
#include "net/wire/EchoKey.h"

#include <sodium.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

static_assert(EchoKey::kSize == crypto_shorthash_KEYBYTES);
constexpr std::size_t kHashSize = crypto_shorthash_BYTES;  // 8
// The sequence number (2 bytes) and the data (56) come from 8 hashes of 8 bytes.
constexpr std::size_t kBlocks = (2 + kEchoDataSize + kHashSize - 1) / kHashSize;

// Hash number `block` of echo `attempt` to `address`.
std::array<std::uint8_t, kHashSize> Block(const EchoKey::Secret& secret, Ipv4Address address, int attempt,
                                          std::size_t block) {
  // Hash input: address in bytes 0-3, attempt in byte 4, block number in byte 5. The attempt is
  // cut to one byte, so attempt 256 would give the same echo as attempt 0.
  std::array<std::uint8_t, 6> input{};
  WriteBigEndian32(input, 0, address.Value());
  input[4] = static_cast<std::uint8_t>(attempt);
  input[5] = static_cast<std::uint8_t>(block);
  std::array<std::uint8_t, kHashSize> hash{};
  crypto_shorthash(hash.data(), input.data(), input.size(), secret.data());
  return hash;
}

// The sequence number alone: the first block, so that a reply with a wrong one costs one hash.
std::uint16_t SequenceOf(const EchoKey::Secret& secret, Ipv4Address address, int attempt) {
  return ReadBigEndian16(Block(secret, address, attempt, 0), 0);
}

}  // namespace

EchoKey EchoKey::Draw() {
  if (::sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  Secret secret{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from `filled` until the whole secret is drawn.
  while (filled < secret.size()) {
    const ssize_t got = ::getrandom(secret.data() + filled, secret.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(std::string("no random numbers for the echo key: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(got);
  }
  return EchoKey(secret);
}

EchoKey::EchoKey(const Secret& secret) : secret_(secret) {}

KeyedEcho EchoKey::For(Ipv4Address address, int attempt) const {
  // kBlocks is (2 + 56 + 7) / 8 = 8, so the stream has 64 bytes: 0-1 become the sequence number,
  // 2-57 the data, and the last 6 go unused.
  std::array<std::uint8_t, kBlocks * kHashSize> stream{};
  for (std::size_t block = 0; block < kBlocks; ++block) {
    const auto hash = Block(secret_, address, attempt, block);
    std::copy(hash.begin(), hash.end(), stream.begin() + static_cast<std::ptrdiff_t>(block * kHashSize));
  }
  KeyedEcho echo;
  echo.sequence = ReadBigEndian16(stream, 0);
  std::copy_n(stream.begin() + 2, kEchoDataSize, echo.data.begin());
  return echo;
}

EchoPacket EchoKey::Request(std::uint16_t identifier, Ipv4Address address, int attempt) const {
  const KeyedEcho echo = For(address, attempt);
  return BuildEchoRequest(identifier, echo.sequence, echo.data);
}

std::optional<int> EchoKey::AttemptAnswered(const EchoReply& reply, std::uint16_t identifier, int attempts) const {
  if (reply.identifier != identifier) return std::nullopt;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // A cheap filter: one hash rules out most attempts before the full eight are computed. Two
    // attempts may share a 16-bit sequence number, so a match here is not yet an answer, and the
    // search goes on if the data differ.
    if (SequenceOf(secret_, reply.source, attempt) != reply.sequence) continue;
    if (For(reply.source, attempt).data == reply.data) return attempt;
  }
  return std::nullopt;
}

// The quoted header holds no echo data, but its checksum covers them. Rebuilding the request and
// comparing all 8 bytes therefore tests the data indirectly.
std::optional<int> EchoKey::AttemptQuoted(const QuotedEcho& quoted, std::uint16_t identifier, int attempts) const {
  if (ReadBigEndian16(quoted.header, 4) != identifier) return std::nullopt;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Bytes 6-7 of the ICMP header are the sequence number.
    if (SequenceOf(secret_, quoted.destination, attempt) != ReadBigEndian16(quoted.header, 6)) continue;
    const EchoPacket sent = Request(identifier, quoted.destination, attempt);
    if (std::equal(quoted.header.begin(), quoted.header.end(), sent.begin())) return attempt;
  }
  return std::nullopt;
}

}  // namespace vantrel
