#pragma once

#include <openssl/evp.h>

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

// Loads libcrypto on the first call (from any thread); throws std::runtime_error naming the
// library and the reason when it cannot be loaded.
const Libcrypto& libcrypto();

} // namespace kestrom
