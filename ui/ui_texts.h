#pragma once

#include <QFile>
#include <QString>
#include <QStringView>

#include <filesystem>
#include <string_view>

// Texts that only the window shows; the messages it shares with the CLI live in core/messages.h.
namespace kestrom::ui {

namespace text {
inline constexpr QStringView DialogCaption = u"Nes ROM 分析和切割器(1.5 By Tovald)";
inline constexpr QStringView AboutMenuEntry = u"关于 Kestrom(&A)...";
inline constexpr QStringView AboutCaption = u"关于 Kestrom";
inline constexpr QStringView AboutVersion = u"Kestrom，1.0 版";
inline constexpr QStringView AboutRights = u"版权所有 (C) 2026 Kestrom 的作者们";
inline constexpr QStringView Ok = u"确定";

inline constexpr QStringView ColumnCheck = u"选择";
inline constexpr QStringView ColumnIndex = u"序号";
inline constexpr QStringView ColumnCrc = u"CRC32";
inline constexpr QStringView ColumnSize = u"块";
inline constexpr QStringView ColumnKind = u"P/C";

inline constexpr QStringView BlockSizeLabel = u"CRC块大小";
inline constexpr QStringView Recalc = u"重新计算";
inline constexpr QStringView AddSelected = u"→\n添加选中";
inline constexpr QStringView AddAll = u"→\n添加全部";
inline constexpr QStringView DelSelected = u"←\n删除选中";
inline constexpr QStringView DelAll = u"←\n删除全部";
inline constexpr QStringView SaveFile = u"保存文件";
inline constexpr QStringView SaveList = u"保存列表";

inline constexpr QStringView LoadList = u"载入列表…";
inline constexpr QStringView MoveUp = u"上移";
inline constexpr QStringView MoveDown = u"下移";

inline constexpr QStringView RomFilter = u"NES ROM文件(*.nes)";
inline constexpr QStringView RomSuffix = u"nes";
inline constexpr QStringView ListFilter = u"分析数据文件(*.txt)";
inline constexpr QStringView ListSuffix = u"txt";

inline constexpr QStringView RomArgument = u"启动时载入的 ROM 文件";

// The tile window.
inline constexpr QStringView ShowTiles = u"图块(&T)…";
inline constexpr QStringView TileCaption = u"图块";
inline constexpr QStringView TileScope = u"显示";
inline constexpr QStringView TileScopeRow = u"当前行的块";
inline constexpr QStringView TileScopeChr = u"全部CHR";
inline constexpr QStringView TileScopePrg = u"全部PRG";
inline constexpr QStringView TileArrangement = u"排列";
inline constexpr QStringView TileColumns = u"每行图块";
inline constexpr QStringView TileZoom = u"缩放";
inline constexpr QStringView TileGrid = u"显示网格";
inline constexpr QStringView TilePaletteBox = u"调色板";
inline constexpr QStringView TilePaletteEntry = u"颜色%1 (点击后在下面选色)";
inline constexpr QStringView TilePresets = u"预设…";
inline constexpr QStringView TilePresetGreys = u"灰度";
inline constexpr QStringView TilePresetNesGreys = u"NES灰";
inline constexpr QStringView TilePresetRed = u"红";
inline constexpr QStringView TilePresetGreen = u"绿";
inline constexpr QStringView TilePresetBlue = u"蓝";
inline constexpr QStringView TilePresetMario = u"马力欧";
inline constexpr QStringView TileExport = u"导出PNG…";
inline constexpr QStringView TileCopy = u"复制图像";
inline constexpr QStringView TileExportZoomed = u"导出和复制时按当前缩放";
inline constexpr QStringView PngFilter = u"PNG图像(*.png)";
inline constexpr QStringView PngSuffix = u"png";
inline constexpr QStringView TilePickRow = u"在输入或输出列表中选择一个P或C块的行";
inline constexpr QStringView TileHeaderRow = u"文件头行没有图块";
inline constexpr QStringView TileRowOutside = u"这一行的块不在已载入的数据中";
// "CHR 块 03 · 8K · 128 个图块 · 文件偏移 0x6010": what the window shows.
inline constexpr QStringView TileBlockSource = u"%1 块 %2 · %3K · %4 个图块 · 文件偏移 0x%5";
inline constexpr QStringView TileAreaSource = u"全部%1 · %2 字节 · %3 个图块 · 文件偏移 0x%4";
inline constexpr QStringView TilePartialNote = u" · 最后一个图块只有 %1 字节 (红框)";
// "图块 0x1A3 · 块内偏移 0x1A30 · 文件偏移 0x7A40"
inline constexpr QStringView TileHover = u"图块 0x%1 · %2内偏移 0x%3 · 文件偏移 0x%4";
inline constexpr QStringView TileHoverBlock = u"块";
inline constexpr QStringView TileHoverPartial = u" · 只有 %1 字节";
inline constexpr QStringView TileSwatch = u"$%1  #%2";
} // namespace text

// The core's UTF-8 texts as Qt strings.
inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A path the user picked, as the file system names it (UTF-8 bytes on Linux).
inline std::filesystem::path toFsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace kestrom::ui
