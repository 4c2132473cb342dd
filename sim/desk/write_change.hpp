// What a record write changed on a phone, stage by stage, as the trace says it: the
// phone's BSN and each stage whose state or stamp the write changed, with its new state.
// "phone 3579024680: BT passed, FT failed", or "phone 3579024680: no stage changed".
// The line reads a phone's history back from these words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record_format.hpp"
#include "stages.hpp"

namespace desk {

struct StageWrite {
    int slot = 0;
    format::StageState state = format::StageState::NotRecorded;
};

struct WriteChange {
    std::string phone;               // the BSN the record carries after the write
    std::vector<StageWrite> stages;  // in slot order
};

std::string WriteChangeText(const format::Record& before, const format::Record& after);

// The change a trace line's detail carries after "; ", or nothing when it carries none.
std::optional<WriteChange> ParseWriteChange(const std::string& detail);

}  // namespace desk
