#include "core/util/temp_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>

namespace kestrom {

namespace {

// A slot is free (0), being filled or emptied (1), or names a live temporary file (2). The
// handler only reads slots in state 2, so it never sees half-written names.
struct CleanupSlot {
    std::atomic<int> state{0};
    int dirFd = -1;
    char name[NAME_MAX + 1] = {};
};

constexpr int CleanupSlotCount = 64;
CleanupSlot g_cleanup[CleanupSlotCount];
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(CleanupSignals)];
std::once_flag g_handlersInstalled;

void removeTemporariesOnSignal(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (CleanupSlot& slot : g_cleanup)
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlinkat(slot.dirFd, slot.name, 0);
    for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
        if (CleanupSignals[i] != sig)
            continue;
        const struct sigaction& previous = g_previous[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(sig, info, context);
        } else if (previous.sa_handler == SIG_DFL) {
            // Die of the signal as the process would have without us; it is delivered on return.
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        } else if (previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
        }
    }
    errno = savedErrno;
}

void installCleanupHandlers()
{
    for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
        struct sigaction current {};
        if (::sigaction(CleanupSignals[i], nullptr, &current) != 0)
            continue;
        // A signal the process ignores (nohup's SIGHUP) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        g_previous[i] = current;
        struct sigaction ours {};
        ours.sa_sigaction = removeTemporariesOnSignal;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        ::sigaction(CleanupSignals[i], &ours, nullptr);
    }
}

} // namespace

int rememberTemporary(int dirFd, const std::string& name)
{
    std::call_once(g_handlersInstalled, installCleanupHandlers);
    if (name.size() > NAME_MAX)
        return -1;
    for (int i = 0; i < CleanupSlotCount; ++i) {
        CleanupSlot& slot = g_cleanup[i];
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            continue;
        slot.dirFd = dirFd;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(2, std::memory_order_release);
        return i;
    }
    return -1; // more files at once than slots: still removed on failure, only not on a signal
}

void forgetTemporary(int slot)
{
    if (slot < 0)
        return;
    g_cleanup[slot].state.store(1, std::memory_order_release);
    g_cleanup[slot].state.store(0, std::memory_order_release);
}

SignalsHeld::SignalsHeld()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CleanupSignals)
        sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &m_saved);
}

SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
}

} // namespace kestrom
