#include "core/text/size_text.h"

#include "core/nes/nes_header.h"
#include "core/text/messages.h"

namespace kestrom {

std::string sizeText(std::uint64_t bytes)
{
    if (bytes != 0 && bytes % MiB == 0)
        return std::to_string(bytes / MiB) + " MiB";
    if (bytes != 0 && bytes % KiB == 0)
        return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + " " + std::string(msg::Bytes);
}

} // namespace kestrom
