/*
 * Scans every argument after the program's name for the exact word --json.
 */
#include "json_flag.hpp"

#include <string_view>

namespace cli {

bool JsonAnywhere(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json") return true;
    }
    return false;
}

}  // namespace cli
