#pragma once

#include <signal.h>

#include <string>

// Temporary files removed when SIGINT, SIGTERM or SIGHUP ends the process.
namespace kestrom {

// Remembers the temporary file `name` in the folder `dirFd` for removal on those signals (the
// handlers are installed on the first call). The slot to forget it by, or -1 when every slot is
// taken: the file is then still removed on failure, only not on a signal.
int rememberTemporary(int dirFd, const std::string& name);
// Stops removing the file of `slot` (-1 is ignored).
void forgetTemporary(int slot);

// Keeps SIGINT, SIGTERM and SIGHUP waiting while several files are put in place, so a signal
// cannot leave a mixed set; they are handled as soon as the guard ends.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t m_saved{};
};

} // namespace kestrom
