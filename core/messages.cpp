/*
 * Builds user-facing messages that carry numbers. Each function turns its numeric arguments to
 * decimal with std::to_string and splices them between fixed text fragments, returning a new
 * string.
 */
#include "core/messages.h"

namespace kestrom::msg {

std::string rowOutOfRange(std::size_t rowNumber)
{
    return "列表第" + std::to_string(rowNumber) + "行超出数据范围";
}

std::string listLineInvalid(std::size_t lineNumber)
{
    return "列表文件第" + std::to_string(lineNumber) + "行格式错误";
}

// The text runs in this order: kind, index, block size in KiB, then the block count.
std::string tileBlockOutOfRange(std::string_view kind, std::uint64_t index, std::uint64_t count,
                                std::uint32_t blockKB)
{
    return std::string(kind) + "块序号" + std::to_string(index) + "超出数据范围(按" +
           std::to_string(blockKB) + "K分块共" + std::to_string(count) + "块)";
}

std::string partialTile(std::size_t tile, std::size_t bytes)
{
    return "第" + std::to_string(tile) + "个图块只有" + std::to_string(bytes) +
           "字节，缺少的部分按0绘制";
}

} // namespace kestrom::msg
