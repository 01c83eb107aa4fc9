#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrom {

// A mapper number with the board or chip name people know it by.
struct MapperName {
    std::uint16_t number;
    std::string_view name;
};

// The common boards, by mapper number.
std::span<const MapperName> commonMappers();
// The name of a common mapper; empty for any other number.
std::string_view mapperName(std::uint32_t number);

} // namespace kestrom
