// Any bytes as a BPS patch: inspected, applied, and the result made again by our own creator.
#include "fuzz/fuzz_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kestrom::fuzz::fuzzPatch(kestrom::PatchFormat::Bps, data, size);
}
