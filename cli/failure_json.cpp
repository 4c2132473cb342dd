/*
 * Builds the failure object by concatenation. `learned` is pasted in raw before the closing brace,
 * so it must already be well-formed JSON fields.
 */
#include "failure_json.hpp"

#include "json_text.hpp"

namespace cli {

std::string FailureJson(const std::string& error, const std::string& step, std::optional<int> port,
                        const std::string& learned) {
    return "{\"error\": " + format::JsonString(error) + ", \"step\": " + format::JsonString(step) +
           ", \"port\": " + (port ? std::to_string(*port) : std::string("null")) + learned + "}\n";
}

}  // namespace cli
