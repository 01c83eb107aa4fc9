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

} // namespace kestrom::msg
