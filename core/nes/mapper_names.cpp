#include "core/nes/mapper_names.h"

namespace kestrom {

namespace {

constexpr MapperName Names[] = {
    {0, "NROM"},
    {1, "SxROM/MMC1"},
    {2, "UxROM"},
    {3, "CNROM"},
    {4, "TxROM/MMC3"},
    {5, "ExROM/MMC5"},
    {7, "AxROM"},
    {9, "PxROM/MMC2"},
    {10, "FxROM/MMC4"},
    {11, "Color Dreams"},
    {13, "CPROM"},
    {16, "Bandai FCG"},
    {18, "Jaleco SS88006"},
    {19, "Namco 163"},
    {21, "VRC4a/VRC4c"},
    {22, "VRC2a"},
    {23, "VRC2b/VRC4e"},
    {24, "VRC6a"},
    {25, "VRC4b/VRC4d"},
    {26, "VRC6b"},
    {34, "BNROM/NINA-001"},
    {64, "RAMBO-1"},
    {66, "GxROM"},
    {68, "Sunsoft-4"},
    {69, "FME-7"},
    {71, "Camerica/Codemasters"},
    {73, "VRC3"},
    {75, "VRC1"},
    {79, "NINA-03/06"},
    {85, "VRC7"},
    {206, "DxROM/Namco 108"},
};

} // namespace

std::span<const MapperName> commonMappers()
{
    return Names;
}

std::string_view mapperName(std::uint32_t number)
{
    for (const MapperName& entry : Names)
        if (entry.number == number)
            return entry.name;
    return {};
}

} // namespace kestrom
