/*
 * Turns the command line into Options, or into a Parsed that carries help text or a usage error's
 * exit code. --json is found anywhere first, so that every usage error can answer in JSON. Help or
 * --version is recognised only as the first argument; otherwise that argument must be a command
 * from kCommands. The loop then takes options and positional words in any order. The per-command
 * rules that need the whole line are checked after the loop.
 */
#include "options.hpp"

#include <climits>
#include <string_view>

#include "command_table.hpp"
#include "decimal.hpp"
#include "json_flag.hpp"
#include "port_number.hpp"
#include "usage.hpp"

namespace tool {
namespace {

// The text returned for a help flag given as the first argument; Main shows it.
constexpr const char* kToolHelp =
    "usage: stagemark COMMAND [ARGS] --port N [--detect VALUE] [--json]\n"
    "       stagemark decode FILE [--json]\n"
    "       stagemark --version [--json]\n"
    "\n"
    "Shows and sets a phone's stage test record over the serial link.\n"
    "\n"
    "commands:\n"
    "  status          the BSN and every stage's status and recording time\n"
    "  pass STAGE      record a pass for the stage in the phone\n"
    "  fail STAGE      record a fail for the stage in the phone\n"
    "  check STAGE...  the route check: have all these stages passed?\n"
    "  decode FILE     show a saved record dump of 1036 bytes; needs no phone\n"
    "\n"
    "stages: BSN BT CT LAMA FT IMEI RES1 RES2 (any case)\n"
    "options:\n"
    "  --port N        serial port number, 1..255 (1 is COM1; there is no COM0)\n"
    "  --detect VALUE  run the phone driver's detection loop first, handing it VALUE\n"
    "                  (a 32-bit number) unchanged. What VALUE selects is the vendor\n"
    "                  driver's own setting: see its documentation; 0 is the value\n"
    "                  the examples pass, and the desk's stand-in driver ignores it.\n"
    "                  Without --detect, no detection runs.\n"
    "  --json          one JSON object on stdout, for a failure too\n"
    "  --help          this text; 'stagemark COMMAND --help' for a command\n"
    "  --version       the tool's version, and the library it loads with its version\n"
    "Each option is given once.\n"
    "\n"
    "exit: 0 done, 1 route check refused, 2 link or phone failure, 64 usage error,\n"
    "      74 the output could not be written\n";

// One row per command: the name it is typed as, the Command it selects and the usage text for a
// help flag that follows it.
struct CommandHelp {
    const char* name;
    Command command;
    const char* text;
};

constexpr CommandHelp kCommands[] = {
    {"status", Command::Status,
     "usage: stagemark status --port N [--detect VALUE] [--json]\n"
     "Prints the phone's BSN, then each stage in order with its status (not recorded,\n"
     "passed, failed) and, for recorded stages, when it was last recorded (UTC).\n"
     "Writes nothing to the phone.\n"},
    {"pass", Command::Pass,
     "usage: stagemark pass STAGE --port N [--detect VALUE] [--json]\n"
     "Records a pass for STAGE in the phone, with the current time, and reports it.\n"},
    {"fail", Command::Fail,
     "usage: stagemark fail STAGE --port N [--detect VALUE] [--json]\n"
     "Records a fail for STAGE in the phone, with the current time, and reports it.\n"},
    {"decode", Command::Decode,
     "usage: stagemark decode FILE [--json]\n"
     "Shows a record dump (the 1036 bytes of record 1000, as a vendor's tool saves it) the\n"
     "way status shows a phone: the BSN, each stage's status and time (UTC), and whether\n"
     "the header and the fixed fields are as stagemark writes them. Needs no phone and no\n"
     "library; refuses a file of any other length (exit 2). A dump that is 0xFF throughout\n"
     "is shown as an erased record: flash never written, no stage recorded.\n"},
    {"check", Command::Check,
     "usage: stagemark check STAGE... --port N [--detect VALUE] [--json]\n"
     "The route check. Exits 0 when every named stage passed, 1 when any failed or\n"
     "was not recorded (and names which), 2 when the phone could not be reached or read.\n"
     "Writes nothing to the phone.\n"},
};

// No port is named in a usage error's JSON: none on a refused command line is trusted.
Parsed UsageRefused(bool json, const std::string& message) {
    // No options and no help text: Main takes exit_code as the result, as long as the output could
    // be written.
    return Parsed{std::nullopt, nullptr, cli::UsageError("stagemark", message, json)};
}

}  // namespace

Parsed ParseOptions(int argc, char** argv) {
    // Scanned before anything else, so that "stagemark --json" with no command still refuses in
    // JSON.
    const bool json = cli::JsonAnywhere(argc, argv);
    const auto UsageError = [json](const std::string& message) { return UsageRefused(json, message); };
    if (argc < 2) return UsageError("no command given");
    const std::string_view first = argv[1];
    if (cli::IsHelp(argv[1])) return Parsed{std::nullopt, kToolHelp, 0};
    // After --version, only a single --json is accepted: "--version --json" passes, and "--version
    // --port 3" is refused.
    if (first == "--version") {
        Options options;
        options.command = Command::Version;
        for (int i = 2; i < argc; ++i) {
            if (std::string_view(argv[i]) != "--json") {
                return UsageError("--version takes only --json, not '" + std::string(argv[i]) + "'");
            }
            if (options.json) return UsageError("--json is given twice");
            options.json = true;
        }
        return Parsed{options, nullptr, 0};
    }
    const CommandHelp* command = cli::FindCommand(kCommands, first);
    if (command == nullptr) return UsageError("unknown command '" + std::string(first) + "'");

    Options options;
    options.command = command->command;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A help flag after the command returns that command's text at once, before any later
        // argument is checked; "pass BT --help" shows the usage of pass.
        if (cli::IsHelp(argv[i])) return Parsed{std::nullopt, command->text, 0};
        if (arg == "--json") {
            if (options.json) return UsageError("--json is given twice");
            options.json = true;
        } else if (arg == "--port" || arg == "--detect") {
            if (i + 1 >= argc) return UsageError(std::string(arg) + " needs a value");
            // The last of two values must never quietly win: it could mark another phone.
            if (arg == "--port" ? options.port >= 0 : options.detect.has_value()) {
                return UsageError(std::string(arg) + " is given twice");
            }
            // The ++i consumes the value, so the loop skips it; a value beginning with "-" is
            // still taken as the value.
            const char* value = argv[++i];
            if (arg == "--port") {
                const std::optional<int> port = cli::ParsePort(value);
                if (!port) return UsageError(cli::PortRefusal(value));
                options.port = *port;
            } else {
                // The decimal is asked for within INT_MIN..INT_MAX so that the cast to int below
                // keeps it.
                const std::optional<long long> detect = cli::ParseDecimal(value, INT_MIN, INT_MAX);
                if (!detect) return UsageError("detect value '" + std::string(value) + "' is not a 32-bit number");
                options.detect = static_cast<int>(*detect);
            }
        } else if (arg.starts_with("-")) {
            return UsageError("unknown option '" + std::string(arg) + "' for " + std::string(command->name));
        } else if (options.command == Command::Decode) {
            if (!options.file.empty()) return UsageError("decode takes one file");
            options.file = arg;
        } else if (options.command == Command::Status) {
            return UsageError("status takes no stage");
        } else {
            const format::StageEntry* stage = format::FindStage(arg);
            if (stage == nullptr) return UsageError("unknown stage '" + std::string(arg) + "'");
            // Reached for pass, fail and check; a stage named twice is stored twice.
            options.stages.push_back(stage);
        }
    }
    // These rules need the whole line, because options and positional words may come in any order.
    if (options.command == Command::Decode) {
        if (options.port >= 0 || options.detect) return UsageError("decode reads a file, not a port");
        if (options.file.empty()) return UsageError("decode needs a file");
        return Parsed{options, nullptr, 0};
    }
    // Every command that uses a link needs the port; only decode and --version go without one.
    if (options.port < 0) return UsageError("--port is required");
    const bool one_stage = options.command == Command::Pass || options.command == Command::Fail;
    // Pass and fail need exactly one stage, so both "pass" alone and "pass BT CT" are refused.
    if (one_stage && options.stages.size() != 1) return UsageError(std::string(command->name) + " takes one stage");
    if (options.command == Command::Check && options.stages.empty()) return UsageError("check needs a stage");
    return Parsed{options, nullptr, 0};
}

}  // namespace tool
