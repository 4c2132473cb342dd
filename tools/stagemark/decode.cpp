/*
 * Decodes a saved dump of one record and prints it. ReadDump accepts only a regular file of
 * exactly one record's size. FindDiffering then compares the header and fixed fields with what
 * stagemark writes, and the record is printed as JSON or as text. An erased record shows each
 * stage as not recorded, not as the passed its flag bits would read as. A read failure goes to
 * Fail with its step, cause and remedy, and Fail's code is returned; otherwise Decode returns 0.
 */
#include "decode.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "failure.hpp"
#include "fixed_fields.hpp"
#include "json_text.hpp"
#include "outcome.hpp"
#include "record_format.hpp"
#include "record_text.hpp"
#include "stages.hpp"
#include "utc_text.hpp"

namespace tool {
namespace {

using format::kRecordSize;

// Only a regular file, and never more bytes than a record and one more.
format::Result<format::Record> ReadDump(const std::string& path) {
    // Every refusal names the path in its step and gives the same remedy, so only the cause
    // differs between them.
    const auto refused = [&](std::string cause) {
        return format::Failure{"decoding " + path, std::move(cause),
                               "give the 1036-byte dump of record 1000 that the vendor's tool saves"};
    };
    std::error_code error;
    // The error_code overload does not throw, so a missing path and a failure to read its status
    // both count as not a regular file.
    if (!std::filesystem::is_regular_file(path, error)) return refused("it is missing or not a regular file");
    std::ifstream in(path, std::ios::binary);
    // Asking for one byte more than a record shows a longer file as a gcount of kRecordSize + 1
    // without reading the rest. A file one byte short instead reports its own size in the message.
    std::vector<char> bytes(kRecordSize + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short file sets only eof and fail, not bad, so it passes here and is caught by the count
    // check below.
    if (in.bad()) return refused("it cannot be read");
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got != kRecordSize) {
        return refused(got > kRecordSize ? "it is longer than a record dump of 1036 bytes"
                                         : "it is " + std::to_string(got) + " bytes, and a record dump is 1036");
    }
    format::Record record{};
    std::copy_n(bytes.begin(), kRecordSize, record.begin());
    return record;
}

// Read as flags, erased flash has every stage passed: none is recorded.
format::StageState StateIn(const format::Record& record, int slot) {
    return format::IsErased(record.data()) ? format::StageState::NotRecorded : format::StateOf(record.data(), slot);
}

std::string StampAt(const format::Record& record, int slot) {
    return format::UtcText(format::StampOf(record.data(), slot));
}

void PrintJson(const Options& options, const format::Record& record, const Differing& differing) {
    const std::string bsn = format::BsnText(record.data());
    std::string json = "{\"file\": " + format::JsonString(options.file) + ", \"bsn\": " + format::JsonString(bsn) +
                       ", \"bsn_is_ten_digits\": " + (format::IsTenDigits(bsn) ? "true" : "false") +
                       ", \"erased\": " + (format::IsErased(record.data()) ? "true" : "false") + ", \"stages\": [";
    // No comma goes before the slot-0 stage's object. A stage not recorded gets null in place of a
    // stamp.
    for (const format::StageEntry& stage : format::kStages) {
        const format::StageState state = StateIn(record, stage.slot);
        json += std::string(stage.slot == 0 ? "" : ", ") + "{\"stage\": " + format::JsonString(stage.name) +
                ", \"status\": " + format::JsonString(format::StateWord(state)) + ", \"recorded\": " +
                (state == format::StageState::NotRecorded ? "null" : format::JsonString(StampAt(record, stage.slot))) +
                "}";
    }
    // conforms is true exactly when FindDiffering produced no difference text. differing.json is
    // placed as the array's contents as it stands.
    std::printf("%s], \"conforms\": %s, \"differing\": [%s]}\n", json.c_str(),
                differing.text.empty() ? "true" : "false", differing.json.c_str());
}

void PrintText(const Options& options, const format::Record& record, const Differing& differing) {
    std::printf("record dump %s\n", options.file.c_str());
    // For an erased record the text stops after this line, with no stage rows and no field check.
    // The JSON still lists every stage, with erased set to true.
    if (format::IsErased(record.data())) {
        std::printf("an erased record: every byte is 0xFF, flash never written; no BSN and no stage recorded\n");
        return;
    }
    const std::string bsn = format::BsnText(record.data());
    std::printf("phone %s%s\n", bsn.c_str(),
                format::IsTenDigits(bsn) ? "" : " (not ten digits: never written or damaged)");
    for (const format::StageEntry& stage : format::kStages) {
        const format::StageState state = StateIn(record, stage.slot);
        if (state == format::StageState::NotRecorded) {
            std::printf("  %-4s  %s\n", stage.name, format::StateWord(state));
        } else {
            std::printf("  %-4s  %-12s  %s\n", stage.name, format::StateWord(state),
                        StampAt(record, stage.slot).c_str());
        }
    }
    if (differing.text.empty()) {
        std::printf("header and fixed fields: as stagemark writes them\n");
    } else {
        std::printf("differs from what stagemark writes: %s\n", differing.text.c_str());
    }
}

}  // namespace

int Decode(const Options& options) {
    const format::Result<format::Record> read = ReadDump(options.file);
    // The failure's own step, which names the path, becomes the detail of the decode step.
    if (!read.Done()) return Fail(options, Step{"decode", read.Why().step.c_str()}, read.Why().cause, read.Why().remedy);
    const format::Record& record = read.Value();
    const Differing differing = FindDiffering(record);
    if (options.json) {
        PrintJson(options, record, differing);
    } else {
        PrintText(options, record, differing);
    }
    return 0;
}

}  // namespace tool
