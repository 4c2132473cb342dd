// The command line of stagemark-phone: a command, the port, and what the command takes;
// and how a failure is told: one line on stderr, and for a command that takes --json and was
// given it, also one JSON object on stdout, since a script that asked for JSON reads stdout.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "outcome.hpp"

namespace phone_tool {

inline constexpr int kFailure = 1;
inline constexpr const char* kToolName = "stagemark-phone";

struct Arguments {
    std::string command;
    int port = -1;
    int from = -1, to = -1;          // move's two ports
    const char* bsn = nullptr;
    std::set<std::string> flags;     // --json, --clear, --once, --from-now
    std::vector<std::string> words;  // STAGE=STATE, OP, on|off
};

// Empty when the command line is sound; otherwise what is wrong with it.
std::string ParseArguments(int argc, char** argv, Arguments& out);

// Whether failures are told in JSON too: the command takes --json, and it is among the
// arguments, however wrong the rest of the command line is.
bool JsonWanted(int argc, char** argv);

// Prints a usage error and returns its exit code, 64.
int Usage(const std::string& message, bool json = false);

// Prints a failure of the step ("desk", "read") on the port, and returns kFailure.
int Failed(const std::string& message, const char* step, int port, bool json);
// Prints the failure as the desk words it, and returns kFailure.
int Failed(const format::Failure& failure);

}  // namespace phone_tool
