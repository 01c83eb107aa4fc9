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

    bool refused() const;
    bool has(HeaderProblemCode code) const;
};

// The loaded header an output header starts from.
struct HeaderSource {
    HeaderBytes bytes{};    // as loaded (zeros for raw data)
    NesHeaderFields fields; // decoded; format Raw for raw data
    bool trainer = false;   // a trainer was loaded
};

// Every field of `fields` as the header dialog and the directives name them.
HeaderEdits FieldsAsEdits(const NesHeaderFields& fields);
// `fields` with the set edits applied (the trainer choice is not a header field and is left).
NesHeaderFields ApplyEdits(NesHeaderFields fields, const HeaderEdits& edits);

// The header in front of `prgBytes` of PRG and `chrBytes` of CHR, with `dataBytes` following
// the header and trainer. Keep writes the loaded header (only when `headerRow` and the source
// has one) with its size bytes made exact and the edited fields changed, in its own format;
// Ines and Nes2 always write a header from the fields; None never does.
OutputHeader PlanOutputHeader(const HeaderSource& source, const HeaderChoice& choice,
                              bool headerRow, std::uint64_t prgBytes, std::uint64_t chrBytes,
                              std::uint64_t dataBytes);

} // namespace kestrom
