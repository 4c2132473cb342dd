/*
 * Parses the stagemark-phone command line against a table of command shapes. Each shape gives a
 * command's own flags, how many bare words it takes, whether it takes --bsn, and whether it names
 * two ports with --from/--to instead of --port. ParseArguments expects argv[1] to exist, fills
 * Arguments and returns the first problem found as text. JsonWanted decides whether failures also
 * go to stdout as JSON, and Usage and Failed print them.
 */
#include "desk_arguments.hpp"

#include <cstdio>

#include "command_table.hpp"
#include "failure_json.hpp"
#include "json_flag.hpp"
#include "port_number.hpp"
#include "usage.hpp"

namespace phone_tool {
namespace {

struct CommandShape {
    const char* name;
    std::set<std::string> flags;  // the flags it takes
    // Inclusive bounds on the count of bare words; 0, 0 refuses any word.
    std::size_t min_words, max_words;
    bool takes_bsn;
    bool moves;  // --from and --to in place of --port
    const char* words;  // what the words are, for a usage error
};

const CommandShape kShapes[] = {
    {"insert", {"--erased"}, 0, 0, true, false, "no words"},
    {"remove", {}, 0, 0, false, false, "no words"},
    {"where", {}, 0, 0, false, false, "no words"},
    {"set", {}, 1, 8, false, false, "one to eight STAGE=STATE words, such as BT=failed"},
    {"fault", {"--once", "--from-now", "--clear"}, 0, 1, false, false, "one operation, such as write"},
    {"trace", {"--json", "--clear"}, 0, 0, false, false, "no words"},
    {"pace", {}, 0, 1, false, false, "on or off, or none to ask"},
    {"move", {}, 0, 0, false, true, "no words"},
    {"dump", {}, 1, 1, false, false, "one FILE to save the record to"},
};

}  // namespace

bool JsonWanted(int argc, char** argv) {
    // With no command word there is no shape, so JSON is never wanted.
    const CommandShape* shape = argc > 1 ? cli::FindCommand(kShapes, argv[1]) : nullptr;
    // Of the shapes in the table, only trace lists --json. For any other command a --json anywhere
    // on the line does not switch failures to JSON.
    return shape != nullptr && shape->flags.count("--json") != 0 && cli::JsonAnywhere(argc, argv);
}

int Usage(const std::string& message, bool json) { return cli::UsageError(kToolName, message, json); }

int Failed(const std::string& message, const char* step, int port, bool json) {
    std::fprintf(stderr, "%s: %s\n", kToolName, message.c_str());
    if (json) std::fputs(cli::FailureJson(message, step, port).c_str(), stdout);
    return kFailure;
}

// Has no port and no JSON form: it writes only the failure's text to stderr.
int Failed(const format::Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", kToolName, failure.Text().c_str());
    return kFailure;
}

std::string ParseArguments(int argc, char** argv, Arguments& out) {
    out.command = argv[1];
    const CommandShape* shape = cli::FindCommand(kShapes, out.command);
    if (shape == nullptr) return "unknown command '" + out.command + "'";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Picks which port field a value fills. --port is not recognised for move, and --from/--to
        // only for move, so the wrong one falls through to the unknown-argument error.
        int* port = arg == "--port" && !shape->moves                ? &out.port
                    : arg == "--from" && shape->moves                ? &out.from
                    : arg == "--to" && shape->moves                  ? &out.to
                                                                     : nullptr;
        if (port != nullptr || (arg == "--bsn" && shape->takes_bsn)) {
            // A flag at the end with no value fails, e.g. "--port" last gives "--port needs a
            // value".
            if (i + 1 >= argc) return arg + " needs a value";
            const char* value = argv[++i];
            if (port == nullptr) {
                if (out.bsn != nullptr) return "--bsn is given twice";
                out.bsn = value;
            } else if (*port >= 0) {
                return arg + " is given twice";
            } else if (const std::optional<int> number = cli::ParsePort(value)) {
                *port = *number;
            } else {
                return cli::PortRefusal(value);
            }
        } else if (shape->flags.count(arg) != 0) {
            // std::set::insert reports a repeat through .second being false.
            if (!out.flags.insert(arg).second) return arg + " is given twice";
        } else if (arg.starts_with("-")) {
            return "unknown argument '" + arg + "' for " + out.command;
        } else {
            out.words.push_back(arg);
        }
    }
    // Port rules are checked before the word count, so "set" with no words and no --port reports
    // the missing port first.
    if (shape->moves) {
        if (out.from < 0 || out.to < 0) return "move needs --from N and --to M";
        if (out.from == out.to) return "--from and --to name the same port: a move needs two ports";
    } else if (out.port < 0) {
        return "--port is required";
    }
    // E.g. set with nine words gives "set takes one to eight STAGE=STATE words, such as
    // BT=failed".
    if (out.words.size() < shape->min_words || out.words.size() > shape->max_words) {
        return out.command + " takes " + shape->words;
    }
    return "";
}

}  // namespace phone_tool
