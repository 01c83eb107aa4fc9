#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/hash/digest_error.h"

namespace kestrom {

// CRC-32 (libdeflate), MD5, SHA-1 and SHA-256 (OpenSSL EVP) of one byte stream.
struct Digest {
    std::uint32_t crc32 = 0;
    std::array<std::uint8_t, 16> md5{};
    std::array<std::uint8_t, 20> sha1{};
    std::array<std::uint8_t, 32> sha256{};
    bool operator==(const Digest&) const = default;
};

// Lower-case hexadecimal, as md5sum and sha*sum print digests.
std::string hexDigest(std::span<const std::uint8_t> bytes);
// Eight upper-case hexadecimal digits, as the block lists print CRC-32s.
std::string crc32Hex(std::uint32_t crc);

// The SHA-1 of the pieces one after another, in lower-case hexadecimal, or why libcrypto could
// not give it.
Sha1Result sha1Hex(std::initializer_list<std::span<const std::uint8_t>> pieces);

// The four digests of several byte streams at once: every piece of bytes is handed over once,
// with the streams it belongs to, and read once by each algorithm. Large pieces are hashed on two
// threads (MD5 and CRC-32 on the caller's, SHA-1 and SHA-256 on a second one).
class MultiDigest {
  public:
    explicit MultiDigest(std::size_t streams);
    ~MultiDigest();
    MultiDigest(const MultiDigest&) = delete;
    MultiDigest& operator=(const MultiDigest&) = delete;

    // Why no digests are computed (libcrypto missing or refusing an algorithm): every update is
    // then ignored and finish() gives no digests.
    const DigestError& error() const;
    // Adds the bytes to each stream i whose bit (1 << i) is set in `streams`.
    void update(const std::uint8_t* data, std::size_t size, std::uint32_t streams);
    // The digests of every stream, in order; the object takes no more bytes after this.
    std::vector<Digest> finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kestrom
