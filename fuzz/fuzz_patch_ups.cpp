// Any bytes as a UPS patch: inspected, applied, and the result made again by our own creator.
#include "fuzz/fuzz_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kestrom::fuzz::fuzzPatch(kestrom::PatchFormat::Ups, data, size);
}
