// Whether a command line asks for JSON, however wrong the rest of it is: a station script
// that asked for JSON reads stdout, and gets its object for a usage error too.
#pragma once

namespace cli {

// Whether --json is anywhere after the program's name.
bool JsonAnywhere(int argc, const char* const* argv);

}  // namespace cli
