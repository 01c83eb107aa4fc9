#include "core/hash/libcrypto.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "core/text/messages.h"

namespace kestrom {

namespace {

#define KESTROM_TEXT(x) #x
#define KESTROM_NUMBER_TEXT(x) KESTROM_TEXT(x)
// The library the headers belong to, by the name its major version is installed under.
constexpr const char* LibraryName = "libcrypto.so." KESTROM_NUMBER_TEXT(OPENSSL_VERSION_MAJOR);

[[noreturn]] void fail(const char* reason)
{
    throw std::runtime_error(std::string(msg::LibcryptoMissing) + ": " + LibraryName + ": " +
                             (reason != nullptr ? reason : ""));
}

template <class Function> void take(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr)
        fail(dlerror());
}

Libcrypto load()
{
    // Kept for the rest of the run: the digests are used again and again once they are used.
    void* library = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail(dlerror());
    Libcrypto api{};
    take(library, api.mdFetch, "EVP_MD_fetch");
    take(library, api.ctxNew, "EVP_MD_CTX_new");
    take(library, api.ctxFree, "EVP_MD_CTX_free");
    take(library, api.digestInit, "EVP_DigestInit_ex");
    take(library, api.digestUpdate, "EVP_DigestUpdate");
    take(library, api.digestFinal, "EVP_DigestFinal_ex");
    return api;
}

} // namespace

const Libcrypto& libcrypto()
{
    static const Libcrypto api = load();
    return api;
}

} // namespace kestrom
