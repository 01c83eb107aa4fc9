#pragma once

#include <string_view>

// The texts of the ROM database reader and matcher, and of the front ends that show a match.
namespace kestrom::msg {

inline constexpr std::string_view DbReadFailed = "无法读取数据库文件";
inline constexpr std::string_view DbNotDatabase = "不是NES 2.0数据库文件";
inline constexpr std::string_view DbNotRoot = "根元素不是 <nes20db>";
inline constexpr std::string_view DbEmptyFile = "文件是空的";
inline constexpr std::string_view DbGameOutsideGame = "元素不在 <game> 之内";
inline constexpr std::string_view DbNestedGame = "<game> 之内又有 <game>";

// Labels of a match, for people.
inline constexpr std::string_view DbLabel = "数据库";
inline constexpr std::string_view DbNotFound = "未找到";
inline constexpr std::string_view DbMatchedByLabel = "匹配方式";
inline constexpr std::string_view DbCandidatesLabel = "不唯一";
inline constexpr std::string_view DbDifferenceLabel = "差异";
inline constexpr std::string_view DbNoDifference = "无差异";
inline constexpr std::string_view DbFileLabel = "文件";
inline constexpr std::string_view DbUnstated = "未声明";

// The header repair's report words.
inline constexpr std::string_view DbFixed = "已修正";
inline constexpr std::string_view DbWouldFix = "将修正";
inline constexpr std::string_view DbCorrect = "已正确";
inline constexpr std::string_view DbAmbiguous = "不唯一";
inline constexpr std::string_view DbInesCannotHold = "iNES文件头无法保存";
inline constexpr std::string_view DbSizeDiffers = "数据库所记的大小与文件中的数据不同，数据未改动";

} // namespace kestrom::msg
