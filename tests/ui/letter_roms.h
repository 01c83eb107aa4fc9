#pragma once

// ROMs written from letters: each letter is an 8 KiB block whose bytes follow from the letter, so
// equal letters make equal blocks ("AAB" holds one duplicate).
#include <QByteArray>
#include <QByteArrayView>

inline constexpr int BlockBytes = 8 * 1024;

inline QByteArray blocks(QByteArrayView letters)
{
    QByteArray bytes;
    for (char letter : letters) {
        QByteArray block(BlockBytes, '\0');
        for (int i = 0; i < BlockBytes; ++i)
            block[i] = static_cast<char>((letter * 37 + i * 13 + (i >> 8)) & 0xFF);
        bytes += block;
    }
    return bytes;
}

// An iNES file (mapper 0) of PRG `prg` (two letters a 16 KiB unit) and CHR `chr`.
inline QByteArray inesRom(QByteArrayView prg, QByteArrayView chr)
{
    QByteArray header(16, '\0');
    header.replace(0, 4, QByteArray("NES\x1a", 4));
    header[4] = static_cast<char>(prg.size() / 2);
    header[5] = static_cast<char>(chr.size());
    return header + blocks(prg) + blocks(chr);
}
