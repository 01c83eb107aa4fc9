#include <clocale>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    // The system's reasons for failed file operations (strerror) in the user's language.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    return kestrom::cli::run(argc, argv, std::cout, std::cerr);
}
