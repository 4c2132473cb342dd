// stagemark-phone line: the route of a line file run on the desk, and its report.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "decimal.hpp"
#include "desk_commands.hpp"
#include "json_flag.hpp"
#include "line_draws.hpp"
#include "line_file.hpp"
#include "line_page.hpp"
#include "line_run.hpp"
#include "line_system.hpp"
#include "output_file.hpp"
#include "output_guard.hpp"

namespace phone_tool {
namespace {

// The exit for a desk or line failure, apart from kFailure and the usage code.
constexpr int kDeskFailure = 2;
// The line file is read up to 1 MiB.
constexpr std::size_t kLineFileLimit = 1u << 20;

// A rate from 0 to 1 with up to six decimals ("0", "1", "0.25"), in millionths.
bool ParseRate(const char* text, std::uint32_t& rate) {
    // Fixed-point parse. For "0.25", scale falls to kCertain/10 then kCertain/100, so the fraction
    // is 2·(kCertain/10) + 5·(kCertain/100).
    const char* point = std::strchr(text, '.');
    const std::size_t whole_digits = point != nullptr ? static_cast<std::size_t>(point - text) : std::strlen(text);
    // Exactly one whole digit, 0 or 1: ".5", "00.5" and "2" are refused.
    if (whole_digits != 1 || (text[0] != '0' && text[0] != '1')) return false;
    std::uint32_t fraction = 0, scale = line::kCertain;
    if (point != nullptr) {
        // "1." (a point with no digits after it) and more than six decimals are refused.
        if (point[1] == '\0' || std::strlen(point + 1) > 6) return false;
        for (const char* c = point + 1; *c != '\0'; ++c) {
            if (*c < '0' || *c > '9') return false;
            scale /= 10;
            fraction += static_cast<std::uint32_t>(*c - '0') * scale;
        }
    }
    rate = static_cast<std::uint32_t>(text[0] - '0') * line::kCertain + fraction;
    // "1.5" passes the digit checks but exceeds kCertain and is refused; "1.000000" equals
    // kCertain and is taken.
    return rate <= line::kCertain;
}

struct LineArguments {
    const char* file = nullptr;
    const char* page = nullptr;  // --html
    line::LineOptions options;
    // Each flag's bool records that it was given, which catches repeats and lets --seed and
    // --phones be checked afterwards.
    bool phones = false, faults = false, stray = false, seed = false, pace = false, json = false, limit = false,
         html = false;
};

std::string ParseLineArguments(int argc, char** argv, LineArguments& out) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        bool* given = arg == "--phones" ? &out.phones
                      : arg == "--faults" ? &out.faults
                      : arg == "--stray"  ? &out.stray
                      : arg == "--seed"   ? &out.seed
                      : arg == "--limit"  ? &out.limit
                      : arg == "--pace"   ? &out.pace
                      : arg == "--json"   ? &out.json
                      : arg == "--html"   ? &out.html
                                          : nullptr;
        if (given == nullptr) {
            if (arg.starts_with("-")) return "unknown argument '" + arg + "' for line";
            // Only one bare word is taken, as the line file.
            if (out.file != nullptr) return "line takes one line file, not also '" + arg + "'";
            out.file = argv[i];
            continue;
        }
        if (*given) return arg + " is given twice";
        *given = true;
        // These two flags take no value.
        if (arg == "--pace" || arg == "--json") continue;
        if (i + 1 >= argc) return arg + " needs a value";
        const char* value = argv[++i];
        if (arg == "--html") {
            // "--html --json" is a page's name forgotten, not a page named --json.
            if (value[0] == '-') {
                return "--html needs a page's file name, not '" + std::string(value) + "' (./" + value +
                       " for a file whose name starts with -)";
            }
            out.page = value;
        } else if (arg == "--phones") {
            const std::optional<std::uint64_t> phones = cli::ParseWhole(value, 1, 1000000);
            if (!phones) return "--phones '" + std::string(value) + "' is not 1 to 1000000";
            out.options.phones = static_cast<int>(*phones);
        } else if (arg == "--seed") {
            const std::optional<std::uint64_t> seed = cli::ParseWhole(value, 0, ~std::uint64_t{0});
            if (!seed) return "--seed '" + std::string(value) + "' is not a whole number";
            out.options.seed = *seed;
        } else if (arg == "--limit") {
            const std::optional<std::uint64_t> limit = cli::ParseWhole(value, 1, 86400);
            if (!limit) return "--limit '" + std::string(value) + "' is not 1 to 86400 seconds";
            out.options.limit_seconds = static_cast<int>(*limit);
        } else if (!ParseRate(value, arg == "--faults" ? out.options.fault_rate : out.options.stray_rate)) {
            return arg + " '" + value + "' is not a rate from 0 to 1, such as 0.2";
        }
    }
    // Copied after the loop, so --pace anywhere on the line counts.
    out.options.pace = out.pace;
    // Checked after the loop, so a malformed argument is reported before a missing file, and a
    // missing file before a missing --phones.
    if (out.file == nullptr) return "line needs a line file";
    if (!out.phones) return "line needs --phones N";
    return "";
}

}  // namespace

int Line(int argc, char** argv) {
    // Looked for before parsing, so a usage error is also given as JSON when --json was asked for.
    const bool json = cli::JsonAnywhere(argc, argv);
    LineArguments args;
    if (const std::string problem = ParseLineArguments(argc, argv, args); !problem.empty()) return Usage(problem, json);
    // Every check that can refuse (desk path, file read, route, page name) runs before anything is
    // put on the desk.
    if (const format::Outcome refusal = desk::DeskPathRefusal()) return Usage(refusal->Text(), json);
    const format::Result<std::string> text = line::ReadLineFile(args.file, kLineFileLimit);
    if (!text.Done()) return Usage(text.Why().Text(), json);
    const format::Result<line::Route> parsed = line::ParseRoute(args.file, text.Value(), line::FindProgram);
    if (!parsed.Done()) return Usage(parsed.Why().Text(), json);
    const line::Route& route = parsed.Value();
    std::optional<OutputFile> page;
    // The page's name is checked before the run, so a bad name does not cost a whole run.
    if (args.html && page.emplace(args.page, "the page").Refusal()) return Usage(page->Refusal()->Text(), json);
    // Without --seed, the seed is drawn from the current time through Draws, so runs differ from
    // one another.
    if (!args.seed) args.options.seed = line::Draws(static_cast<std::uint64_t>(std::time(nullptr))).Next();
    const desk::Folder folder = desk::Folder::Open();
    if (!folder.Usable()) {
        // The failure is told against the first station's port, and the exit is kDeskFailure
        // rather than Failed's kFailure.
        Failed(folder.Problem(), "desk", route.stations.front().port, json);
        return kDeskFailure;
    }
    // A line told to stop ends its station and takes its things off the desk before it exits.
    line::CatchStopSignals();
    const format::Result<line::LineReport> ran = line::RunLine(folder, route, args.options);
    if (!ran.Done()) {
        Failed(ran.Why().Text(), "line", route.stations.front().port, json);
        const int signal = line::StopSignal();
        // A run ended by a stop signal exits 128 + the signal number, e.g. 130 for signal 2; any
        // other failure exits kDeskFailure.
        return signal != 0 ? 128 + signal : kDeskFailure;
    }
    const line::LineReport& report = ran.Value();
    // The report goes to stdout before the page is written, so a failed page still leaves a whole
    // report.
    std::fputs((json ? line::ReportJson(route, report) : line::ReportText(route, report)).c_str(), stdout);
    const int code = line::ReportCode(report);
    if (page) {
        if (const format::Outcome failure = page->Write(line::ReportPage(route, report))) {
            std::fprintf(stderr, "stagemark-phone: %s; the report on standard output is whole\n", failure->Text().c_str());
            // The report's own nonzero code wins; otherwise kExitOutputLost tells that the page
            // was lost.
            return code != 0 ? code : cli::kExitOutputLost;
        }
    }
    return code;
}

}  // namespace phone_tool
