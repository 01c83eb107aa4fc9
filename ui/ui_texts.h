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
