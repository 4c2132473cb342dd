// The command line both tools share: what a typed number or port means, where --json is
// seen, and the failure's JSON object a station script reads.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decimal.hpp"
#include "failure_json.hpp"
#include "json_flag.hpp"
#include "port_number.hpp"
#include "usage.hpp"

namespace {

// A nullopt port means the text is refused.
struct PortCase {
    const char* text;
    std::optional<int> port;
};

// Each refused text is one a loose reader would take as some port, maybe another phone's.
TEST(PortNumberTest, TakesPlainDecimalFromOneTo255) {
    // The ends 1 and 255 are taken, and 0 and 256 are refused. 4294967297 is 2^32+1 and
    // 18446744073709551617 is 2^64+1; either would wrap to 1 in a 32- or 64-bit reader, so both
    // must be refused rather than read as port 1.
    const PortCase cases[] = {
        {"1", 1}, {"9", 9}, {"10", 10}, {"255", 255},
        {"", std::nullopt}, {"0", std::nullopt}, {"256", std::nullopt}, {"-1", std::nullopt},
        {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"01", std::nullopt},
        {"00", std::nullopt}, {"1a", std::nullopt}, {"COM1", std::nullopt}, {"0x10", std::nullopt},
        {"4294967297", std::nullopt}, {"18446744073709551617", std::nullopt},
        {"\xef\xbc\x91", std::nullopt},  // a full-width 1
    };
    for (const PortCase& c : cases) {
        // Each failure prints its text, so the failing case can be told from the others.
        EXPECT_EQ(cli::ParsePort(c.text), c.port) << "'" << c.text << "'";
    }
}

TEST(PortNumberTest, RefusalNamesTheTextAndTheRange) {
    // The refusal quotes the text as typed and gives the range both as numbers and as COM names.
    EXPECT_EQ(cli::PortRefusal("0"), "port '0' is not a number from 1 to 255, COM1 to COM255");
}

// The bounds are inclusive, and value is nullopt where the text must be refused.
struct WholeCase {
    const char* text;
    std::uint64_t lowest, highest;
    std::optional<std::uint64_t> value;
};

TEST(DecimalTest, WholeNumbersWithinTheirBounds) {
    // All ones: 2^64-1, the largest value a uint64_t holds.
    constexpr std::uint64_t kMost = ~std::uint64_t{0};
    // Both bounds are inclusive: "10" fits 1..10 and "0" does not. 2^32 is refused at a UINT32_MAX
    // bound, and 2^64 is refused rather than wrapping to 0. Signs, a leading zero and a decimal
    // point are all refused, even when the value would fit.
    const WholeCase cases[] = {
        {"0", 0, 10, 0},
        {"0", 1, 10, std::nullopt},
        {"10", 1, 10, 10},
        {"11", 1, 10, std::nullopt},
        {"7", 0, 5, std::nullopt},  // a single digit above a bound below ten
        {"4294967295", 0, UINT32_MAX, 4294967295u},
        {"4294967296", 0, UINT32_MAX, std::nullopt},
        {"4294967297", 0, UINT32_MAX, std::nullopt},
        {"18446744073709551615", 0, kMost, kMost},
        {"18446744073709551616", 0, kMost, std::nullopt},
        {"99999999999999999999999", 0, kMost, std::nullopt},
        {"", 0, kMost, std::nullopt},
        {"-0", 0, kMost, std::nullopt},
        {"+5", 0, kMost, std::nullopt},
        {"05", 0, kMost, std::nullopt},
        {"5.0", 0, kMost, std::nullopt},
    };
    for (const WholeCase& c : cases) {
        EXPECT_EQ(cli::ParseWhole(c.text, c.lowest, c.highest), c.value) << "'" << c.text << "'";
    }
}

struct SignedCase {
    const char* text;
    long long lowest, highest;
    std::optional<long long> value;
};

TEST(DecimalTest, SignedNumbersWithinTheirBounds) {
    // LLONG_MIN is taken even though its magnitude is one more than LLONG_MAX. The all-negative
    // range -10..-2 refuses -1 and 3. "-0", "-01", a lone "-" and "--1" are refused like any other
    // text with no plain digits.
    const SignedCase cases[] = {
        {"0", INT_MIN, INT_MAX, 0},
        {"-1", INT_MIN, INT_MAX, -1},
        {"2147483647", INT_MIN, INT_MAX, INT_MAX},
        {"2147483648", INT_MIN, INT_MAX, std::nullopt},
        {"-2147483648", INT_MIN, INT_MAX, INT_MIN},
        {"-2147483649", INT_MIN, INT_MAX, std::nullopt},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN},
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, std::nullopt},
        {"-3", -10, -2, -3},
        {"-1", -10, -2, std::nullopt},
        {"3", -10, -2, std::nullopt},
        {"-1", 0, 10, std::nullopt},  // no sign where nothing below zero is taken
        {"-0", INT_MIN, INT_MAX, std::nullopt},
        {"-01", INT_MIN, INT_MAX, std::nullopt},
        {"-", INT_MIN, INT_MAX, std::nullopt},
        {"--1", INT_MIN, INT_MAX, std::nullopt},
        {"+1", INT_MIN, INT_MAX, std::nullopt},
        {" 1", INT_MIN, INT_MAX, std::nullopt},
        {"", INT_MIN, INT_MAX, std::nullopt},
    };
    for (const SignedCase& c : cases) {
        EXPECT_EQ(cli::ParseDecimal(c.text, c.lowest, c.highest), c.value) << "'" << c.text << "'";
    }
}

// argv begins with the program's name, as main receives it.
struct JsonCase {
    std::vector<const char*> argv;
    bool json;
};

// A usage error too is told in JSON when --json is anywhere, even as the only word.
TEST(JsonFlagTest, SeenAnywhereAfterTheProgramName) {
    // Only the exact word "--json" counts: "--JSON" and "--json=1" do not. A "--json" in argv[0]
    // is never seen.
    const JsonCase cases[] = {
        {{"stagemark"}, false},
        {{"stagemark", "--json"}, true},
        {{"stagemark", "status", "--port", "1", "--json"}, true},
        {{"stagemark", "status", "--json", "--port", "bad"}, true},
        {{"stagemark", "status", "--port", "1"}, false},
        {{"stagemark", "status", "--JSON"}, false},
        {{"stagemark", "status", "--json=1"}, false},
        {{"--json", "status"}, false},  // the program's own name is not an argument
    };
    for (const JsonCase& c : cases) {
        // argc is taken from the vector's size. The failure message shows that size to tell the
        // cases apart.
        EXPECT_EQ(cli::JsonAnywhere(static_cast<int>(c.argv.size()), c.argv.data()), c.json) << c.argv.size();
    }
}

TEST(FailureJsonTest, NamesTheStepAndThePortOrNull) {
    // Quotes in the message come out escaped. A port given as nullopt is written as JSON null.
    EXPECT_EQ(cli::FailureJson("reading failed: \"x\"", "read", 7),
              "{\"error\": \"reading failed: \\\"x\\\"\", \"step\": \"read\", \"port\": 7}\n");
    EXPECT_EQ(cli::FailureJson("bad", "usage", std::nullopt), "{\"error\": \"bad\", \"step\": \"usage\", \"port\": null}\n");
    // The fourth argument is placed verbatim just before the closing brace, so it must begin with
    // its own comma.
    EXPECT_EQ(cli::FailureJson("lost", "close", 1, ", \"stage\": \"FT\""),
              "{\"error\": \"lost\", \"step\": \"close\", \"port\": 1, \"stage\": \"FT\"}\n");
}

TEST(UsageTest, ExitsWithUsageCodeAndSaysItInJson) {
    // Both streams are captured, to check that JSON goes to stdout and the plain message goes to
    // stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Usage errors exit 64. " (see stagemark --help)" is added to the message in both the JSON and
    // the stderr line.
    EXPECT_EQ(cli::UsageError("stagemark", "no command given", true), 64);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "{\"error\": \"no command given (see stagemark --help)\", \"step\": \"usage\", \"port\": null}\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "stagemark: no command given (see stagemark --help)\n");
    testing::internal::CaptureStdout();
    // Without JSON, nothing at all goes to stdout.
    EXPECT_EQ(cli::UsageError("stagemark-phone", "--port is required", false), 64);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
