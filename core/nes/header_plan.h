#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/nes/header_edits.h"
#include "core/nes/nes_header.h"

namespace kestrom {

// What is wrong with an output header. Refusing problems stop a save before anything is written;
// the others are told and the file is written.
enum class HeaderProblemCode {
    MapperTooLargeForInes, // iNES 1.0 holds mappers 0-255
    SubmapperInInes,       // iNES 1.0 has no submapper
    Nes2FieldInInes,       // a NES 2.0-only field set for an iNES 1.0 header
    PrgNotMultiple,        // iNES 1.0: PRG not a multiple of 16 KiB
    ChrNotMultiple,
    PrgTooLarge, // iNES 1.0: more than 255 units
    ChrTooLarge,
    PrgSizeInexpressible, // NES 2.0: neither the plain nor the exponent form states the size
    ChrSizeInexpressible,
    TrainerWithoutData,      // the trainer flag is set but no trainer is written
    TrainerDropped,          // the loaded ROM's trainer is not written
    Nes2FactsLost,           // iNES 1.0 output drops NES 2.0-only facts of the loaded header
    DeclaresMoreThanWritten, // the header declares more PRG/CHR than follows it
    PrgRamUnknown,           // NES 2.0 from iNES: whether the game has PRG-RAM is not known
    PadSmallerThanData,      // a PRG or CHR pad smaller than the data written
};

struct HeaderProblem {
    HeaderProblemCode code;
    bool refuses = false;
    std::string text;
};

// The header a save would write.
struct OutputHeader {
    bool written = false; // false: the file starts with PRG data
    HeaderBytes bytes{};
    bool trainer = false; // the loaded trainer follows the header
    std::vector<HeaderProblem> problems;
    // NES 2.0 from an iNES or archaic header: the RAM sizes the loaded header implies, which
    // the header states for the fields the user did not set (see impliedRamSizes).
    HeaderEdits implied;

    bool refused() const;
    bool has(HeaderProblemCode code) const;
};

// The loaded header an output header starts from.
struct HeaderSource {
    HeaderBytes bytes{};    // as loaded (zeros for raw data)
    NesHeaderFields fields; // decoded; format Raw for raw data
    bool trainer = false;   // a trainer was loaded
};

// The RAM sizes an iNES 1.0 (or archaic) header implies, as a NES 2.0 header states them: no CHR
// ROM means 8 KiB of CHR-RAM; a battery means PRG-NVRAM of byte 8 x 8 KiB (8 KiB when byte 8 is
// 0); without a battery byte 8 x 8 KiB of PRG-RAM. `fields` gives the mapper and battery (as
// edited), `chrBytes` the CHR ROM written. Byte 8 of an archaic header is not trusted.
struct ImpliedRam {
    std::uint32_t prgRam = 0;
    std::uint32_t prgNvram = 0;
    std::uint32_t chrRam = 0;
    // The mapper's boards commonly carry PRG-RAM without a battery and byte 8 does not say:
    // `prgRam` is the 8 KiB that emulators give such iNES files, an assumption to be told.
    bool prgRamUnknown = false;
};
ImpliedRam impliedRamSizes(const HeaderSource& source, const NesHeaderFields& fields,
                           std::uint64_t chrBytes);

// Every field of `fields` as the header dialog and the directives name them.
HeaderEdits fieldsAsEdits(const NesHeaderFields& fields);
// `fields` with the set edits applied (the trainer choice is not a header field and is left).
NesHeaderFields applyEdits(NesHeaderFields fields, const HeaderEdits& edits);

// The header in front of `prgBytes` of PRG and `chrBytes` of CHR, with `dataBytes` following
// the header and trainer. Keep writes the loaded header (only when `headerRow` and the source
// has one) with its size bytes made exact and the edited fields changed, in its own format;
// Ines and Nes2 always write a header from the fields; None never does. Nes2 from an iNES or
// archaic source fills the RAM fields the user did not set from impliedRamSizes.
OutputHeader planOutputHeader(const HeaderSource& source, const HeaderRequest& choice,
                              bool headerRow, std::uint64_t prgBytes, std::uint64_t chrBytes,
                              std::uint64_t dataBytes);

} // namespace kestrom
