#pragma once

#include <string>

namespace kestrom {

// Why digests could not be computed: libcrypto could not be loaded, or it refused an algorithm
// (an OpenSSL configuration in FIPS mode refuses MD5, for one).
struct DigestError {
    enum class Problem { None, LibraryMissing, AlgorithmRefused };
    Problem problem = Problem::None;
    // LibraryMissing: the library's name and the loader's reason; AlgorithmRefused: the algorithm.
    std::string detail;

    explicit operator bool() const { return problem != Problem::None; }
    // The user's words for the problem.
    std::string message() const;
    bool operator==(const DigestError&) const = default;
};

// A SHA-1 in lower-case hexadecimal, or why it could not be computed.
struct Sha1Result {
    std::string hex;
    DigestError error;
};

} // namespace kestrom
