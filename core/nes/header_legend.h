#pragma once

#include <array>
#include <span>
#include <string>

#include "core/nes/nes_header.h"

namespace kestrom {

// What each of the 16 header bytes states in this file, for people ("镜像：垂直；电池：有；…"), as
// the decoder read them: bytes a format does not read say so. `facts` is decodeHeader's result for
// these bytes.
std::array<std::string, HeaderSize>
headerByteMeanings(std::span<const std::uint8_t, HeaderSize> bytes, const HeaderFacts& facts);

// The facts a status line shows in short: "NES 2.0 · Mapper 4.1 (TxROM/MMC3)", "iNES · Mapper 260",
// "原始数据".
std::string headerSummary(const HeaderFacts& facts);

// All the facts of a header on one line, in the words of the facts report:
// "NES 2.0, Mapper 4 (TxROM/MMC3), 子Mapper 1, 镜像 垂直, 电池 有, NES/Famicom, PRG 256 KiB, …".
std::string headerFactsLine(const NesHeaderFields& fields);

} // namespace kestrom
