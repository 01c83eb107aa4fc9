/*
 * Writes a size in the largest unit that divides it exactly, e.g. 3072 gives 3 KiB; zero skips the
 * unit cases, which would give 0 MiB.
 */
#include "core/util/size_text.h"

#include "core/text/messages.h"
#include "core/util/units.h"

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
