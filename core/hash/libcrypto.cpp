#include "core/hash/libcrypto.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrom {

namespace {

#define KESTROM_TEXT(x) #x
#define KESTROM_NUMBER_TEXT(x) KESTROM_TEXT(x)
// The library the headers belong to, by the name its major version is installed under.
constexpr const char* LibraryName = "libcrypto.so." KESTROM_NUMBER_TEXT(OPENSSL_VERSION_MAJOR);

struct Loaded {
    Libcrypto api{};
    bool ok = false;
    std::string reason; // "libcrypto.so.3: REASON" when !ok
};

template <class Function> bool take(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::unique_ptr<Loaded> load(const std::string& name)
{
    auto loaded = std::make_unique<Loaded>();
    // Kept for the rest of the run: the digests are used again and again once they are used.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    Libcrypto& api = loaded->api;
    loaded->ok = library != nullptr && take(library, api.mdFetch, "EVP_MD_fetch") &&
                 take(library, api.ctxNew, "EVP_MD_CTX_new") &&
                 take(library, api.ctxFree, "EVP_MD_CTX_free") &&
                 take(library, api.digestInit, "EVP_DigestInit_ex") &&
                 take(library, api.digestUpdate, "EVP_DigestUpdate") &&
                 take(library, api.digestFinal, "EVP_DigestFinal_ex");
    if (!loaded->ok) {
        const char* error = dlerror();
        loaded->reason = name + ": " + (error != nullptr ? error : "");
    }
    return loaded;
}

std::mutex g_mutex;
std::string g_name = LibraryName;
std::atomic<const Loaded*> g_current{nullptr};
// Every load stays alive: a digest under way may still use an earlier one.
std::vector<std::unique_ptr<Loaded>> g_loads;

const Loaded& current()
{
    if (const Loaded* loaded = g_current.load(std::memory_order_acquire))
        return *loaded;
    const std::lock_guard lock(g_mutex);
    if (const Loaded* loaded = g_current.load(std::memory_order_acquire))
        return *loaded;
    g_loads.push_back(load(g_name));
    g_current.store(g_loads.back().get(), std::memory_order_release);
    return *g_loads.back();
}

} // namespace

const Libcrypto* libcrypto(std::string* reason)
{
    const Loaded& loaded = current();
    if (!loaded.ok && reason != nullptr)
        *reason = loaded.reason;
    return loaded.ok ? &loaded.api : nullptr;
}

void useLibcryptoNameForTesting(const std::string& name)
{
    const std::lock_guard lock(g_mutex);
    g_name = name.empty() ? LibraryName : name;
    g_current.store(nullptr, std::memory_order_release);
}

} // namespace kestrom
