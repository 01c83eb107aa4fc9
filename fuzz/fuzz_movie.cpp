// Any bytes as an FM2 movie: a refused movie names a line of the input and leaves the caller's
// movie as it was; an accepted one has at most one frame per line, each only with the reset and
// power commands.
#include <string_view>

#include "core/run/movie.h"
#include "fuzz/fuzz_support.h"

using namespace kestrom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Movie movie;
    movie.frames.resize(1);
    MovieError error;
    std::size_t lines = 1;
    for (const char c : text)
        lines += c == '\n';
    if (!parseFm2(text, movie, error)) {
        if (error.line < 1 || error.line > lines || error.reason.empty())
            fuzz::fail("a refused movie names no line of the input");
        if (movie.frames.size() != 1)
            fuzz::fail("a refused movie changed the caller's movie");
        return 0;
    }
    if (movie.frames.size() > lines)
        fuzz::fail("more frames than lines");
    for (const MovieFrame& frame : movie.frames)
        if ((frame.commands & ~(MovieFrame::Reset | MovieFrame::Power)) != 0)
            fuzz::fail("a frame kept a command other than reset and power");
    return 0;
}
