#pragma once

#include <openssl/evp.h>

#include <string>

namespace kestrom {

// The OpenSSL digest functions the program uses, taken from libcrypto when they are first asked
// for: most runs hash nothing, and loading libcrypto at start-up costs every run milliseconds.
struct Libcrypto {
    decltype(&EVP_MD_fetch) mdFetch;
    decltype(&EVP_MD_CTX_new) ctxNew;
    decltype(&EVP_MD_CTX_free) ctxFree;
    decltype(&EVP_DigestInit_ex) digestInit;
    decltype(&EVP_DigestUpdate) digestUpdate;
    decltype(&EVP_DigestFinal_ex) digestFinal;
};

// Loads libcrypto on the first call (from any thread); null when it cannot be loaded, and then
// `reason` (when given) names the library and says why.
const Libcrypto* libcrypto(std::string* reason = nullptr);

// Tests only: the library name the next call loads by (an empty name: the real one).
void useLibcryptoNameForTesting(const std::string& name);

} // namespace kestrom
