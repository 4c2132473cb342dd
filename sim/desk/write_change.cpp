/*
 * Builds and parses the trace words for a record write. WriteChangeText compares two records stage
 * by stage. ParseWriteChange reads those words back out of a trace detail, from the text after ";
 * phone ". A stage is listed when its state or stamp differs, with its new state word, in kStages
 * order. An empty list becomes kNoChange. The parser accepts only stage names FindStage knows and
 * the three state words.
 */
#include "write_change.hpp"

#include <cstring>

#include "record_text.hpp"

namespace desk {
namespace {

constexpr const char* kNoChange = "no stage changed";

}  // namespace

std::string WriteChangeText(const format::Record& before, const format::Record& after) {
    std::string stages;
    for (const format::StageEntry& stage : format::kStages) {
        const format::StageState state = format::StateOf(after.data(), stage.slot);
        // A stamp change on its own still lists the stage, with its unchanged state word.
        if (state == format::StateOf(before.data(), stage.slot) &&
            format::StampOf(after.data(), stage.slot) == format::StampOf(before.data(), stage.slot)) {
            continue;
        }
        if (!stages.empty()) stages += ", ";
        stages += std::string(stage.name) + " " + format::StateWord(state);
    }
    // The BSN is taken from `after`, the record as it was written.
    return "phone " + format::BsnText(after.data()) + ": " + (stages.empty() ? kNoChange : stages);
}

std::optional<WriteChange> ParseWriteChange(const std::string& detail) {
    const std::size_t start = detail.find("; phone ");
    if (start == std::string::npos) return std::nullopt;
    const std::size_t colon = detail.find(": ", start);
    if (colon == std::string::npos) return std::nullopt;
    WriteChange change;
    // The offset 8 is the length of "; phone ", so the BSN runs from just after it up to the
    // colon.
    change.phone = detail.substr(start + 8, colon - start - 8);
    const std::string stages = detail.substr(colon + 2);
    if (stages == kNoChange) return change;
    // Parts are split on ", ". After the last part, `at` becomes size + 2 and the loop ends. A
    // trailing ", " leaves an empty part, which fails the stage lookup.
    for (std::size_t at = 0; at <= stages.size();) {
        std::size_t end = stages.find(", ", at);
        if (end == std::string::npos) end = stages.size();
        const std::string part = stages.substr(at, end - at);
        const std::size_t space = part.find(' ');
        const format::StageEntry* stage = space == std::string::npos ? nullptr : format::FindStage(part.substr(0, space));
        // A part with no space, or with an unknown stage name, rejects the whole detail.
        if (stage == nullptr) return std::nullopt;
        const std::string word = part.substr(space + 1);
        StageWrite write{stage->slot, format::StageState::NotRecorded};
        if (word == format::StateWord(format::StageState::Passed)) {
            write.state = format::StageState::Passed;
        } else if (word == format::StateWord(format::StageState::Failed)) {
            write.state = format::StageState::Failed;
        } else if (word != format::StateWord(format::StageState::NotRecorded)) {
            return std::nullopt;
        }
        change.stages.push_back(write);
        at = end + 2;
    }
    return change;
}

}  // namespace desk
