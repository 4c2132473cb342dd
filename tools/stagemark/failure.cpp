/*
 * Report collects the failures of a command that runs on an open link and prints them in one JSON
 * object at the end. The first failure's step key is kept, and the failures that come later only
 * add to its text. The free Fail is the same thing in one call, for failures that happen before
 * any link exists.
 */
#include "failure.hpp"

#include <cstdio>
#include <optional>

#include "failure_json.hpp"
#include "outcome.hpp"

namespace tool {

int Report::Fail(const Step& step, const std::string& cause, const std::string& remedy) {
    std::string where = step.description;
    // A negative port means none was set, so the place is only the step's description.
    if (options_.port >= 0) where += " on COM" + std::to_string(options_.port);
    const std::string message = format::Failure{where, cause, remedy}.Text();
    std::fprintf(stderr, "stagemark: %s\n", message.c_str());
    // Only the first failure sets the step key; a later one, such as the close after a failed
    // write, keeps that key and lengthens the message.
    if (error_.empty()) {
        error_ = message;
        step_ = step.key;
    } else {
        error_ += "; then " + message;
    }
    return kExitFailure;
}

void Report::Print() const {
    // Without --json nothing is printed; with it, an object is printed only when there is a
    // failure or learned fields to put in it.
    if (!options_.json || (error_.empty() && fields_.empty())) return;
    // decode and --version name no port
    const std::optional<int> port = options_.port >= 0 ? std::optional<int>(options_.port) : std::nullopt;
    if (!error_.empty()) {
        std::fputs(cli::FailureJson(error_, step_, port, fields_).c_str(), stdout);
    } else {
        // The success object is the port, or null, followed by fields_, whose entries each begin
        // with ", ".
        std::printf("{\"port\": %s%s}\n", port ? std::to_string(*port).c_str() : "null", fields_.c_str());
    }
}

// The report is printed at once, because no link is open whose close could add to it.
int Fail(const Options& options, const Step& step, const std::string& cause, const std::string& remedy) {
    Report report(options);
    const int code = report.Fail(step, cause, remedy);
    report.Print();
    return code;
}

}  // namespace tool
