// The JSON object of a failure, as both tools print it on stdout with --json:
// {"error": ..., "step": ..., "port": ...}, then what the command had learned.
#pragma once

#include <optional>
#include <string>

namespace cli {

// One line with its newline. No port: null, as for a usage error, where no port on a refused
// command line is trusted. `learned`: further fields, each led by ", ".
std::string FailureJson(const std::string& error, const std::string& step, std::optional<int> port,
                        const std::string& learned = "");

}  // namespace cli
