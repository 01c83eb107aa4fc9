#pragma once

#include <cstdint>
#include <string>

namespace kestrom {

// A size for people: "64 MiB" when whole MiB, else "32 KiB" when whole KiB, else "1000 字节"
// ("0 字节" for none). Every size the window and the command line show is written by this.
std::string sizeText(std::uint64_t bytes);

} // namespace kestrom
