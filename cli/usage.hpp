// A command line that cannot be run: one line on stderr that points to the help, with
// --json also the failure's object on stdout, and exit 64 (EX_USAGE); nothing is touched.
#pragma once

#include <string>

namespace cli {

inline constexpr int kExitUsage = 64;

// `tool` is the program's name, "stagemark" or "stagemark-phone". Returns kExitUsage.
int UsageError(const char* tool, const std::string& message, bool json);

// Whether the word asks for help.
bool IsHelp(const char* word);

}  // namespace cli
