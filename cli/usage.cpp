/*
 * Reports a refused command line on stderr and, with --json, also as a failure object on stdout
 * with step "usage" and no port; also recognises the two help words.
 */
#include "usage.hpp"

#include <cstdio>
#include <string_view>

#include "failure_json.hpp"

namespace cli {

int UsageError(const char* tool, const std::string& message, bool json) {
    const std::string said = message + " (see " + tool + " --help)";
    std::fprintf(stderr, "%s: %s\n", tool, said.c_str());
    if (json) std::fputs(FailureJson(said, "usage", std::nullopt).c_str(), stdout);
    return kExitUsage;
}

bool IsHelp(const char* word) { return std::string_view(word) == "--help" || std::string_view(word) == "-h"; }

}  // namespace cli
