// stagemark-phone dump --port N FILE: the port's phone record saved as a record dump of
// 1036 bytes, which `stagemark decode FILE` shows with no phone.
#include <cstdio>
#include <string>

#include "desk_commands.hpp"
#include "output_file.hpp"
#include "phone_file.hpp"
#include "record_text.hpp"

namespace phone_tool {

// Checks the output name before the desk folder, so a bad dump name is a usage error even when the
// desk cannot be used. words.front() relies on dump's shape requiring exactly one word.
int Dump(const Arguments& args) {
    const OutputFile file(args.words.front(), "the dump");
    if (file.Refusal()) return Usage(file.Refusal()->Text());
    const desk::Folder folder = desk::Folder::Open();
    if (!folder.Usable()) return FolderRefused(folder);
    const desk::SeenPhone seen = desk::LoadPhone(folder, args.port);
    // Only a present phone is dumped; an empty port and a damaged phone file each get their own
    // advice.
    if (seen.state != SIM_PHONE_PRESENT) {
        std::fprintf(stderr, "stagemark-phone: dump on COM%d failed: %s\n", args.port,
                     seen.state == SIM_PHONE_NONE
                         ? "no phone there; put one there with 'stagemark-phone insert'"
                         : ("the phone file " + PhonePath(folder, args.port) +
                            " is damaged or cannot be read; take it away with 'stagemark-phone remove'")
                               .c_str());
        return kFailure;
    }
    // A non-empty Outcome is a failure; the record's bytes are written whole.
    if (const format::Outcome failure = file.Write(std::string(seen.record.begin(), seen.record.end()))) {
        return Failed(*failure);
    }
    // The byte count comes from the record itself, not from a fixed size.
    std::printf("the record of phone %s on COM%d saved to %s: %zu bytes; show it with 'stagemark decode'\n",
                format::BsnText(seen.record.data()).c_str(), args.port, args.words.front().c_str(), seen.record.size());
    return 0;
}

}  // namespace phone_tool
