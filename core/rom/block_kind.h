#pragma once

namespace kestrom {

// What a block holds: the header, PRG or CHR data; the value is the kind letter a list row shows.
enum class BlockKind : char { Header = 'H', Prg = 'P', Chr = 'C' };

} // namespace kestrom
