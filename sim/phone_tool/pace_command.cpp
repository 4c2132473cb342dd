// Pacing a port at the serial link's speed, or letting it run at the desk's; with no word,
// whether the port is paced.
#include <cstdio>

#include "desk_commands.hpp"
#include "desk_pace.hpp"
#include "op_names.hpp"

namespace phone_tool {

int Pace(const Arguments& args) {
    const std::string word = args.words.empty() ? "" : args.words.front();
    const bool on = desk::SameWord(word, "on");
    if (!word.empty() && !on && !desk::SameWord(word, "off")) return Usage("pace takes on or off, not '" + word + "'");
    const desk::Folder folder = desk::Folder::Open();
    if (!folder.Usable()) return FolderRefused(folder);
    if (word.empty()) {
        std::printf(desk::PaceOn(folder, args.port) ? "COM%d paced: each record transfer takes the link's time at 115200 baud\n"
                                                    : "COM%d at desk speed\n",
                    args.port);
        return 0;
    }
    if (const format::Outcome failed = desk::SetPace(folder, args.port, on)) return Failed(*failed);
    std::printf(on ? "COM%d paced: each record transfer takes the link's time at 115200 baud\n"
                             : "COM%d at desk speed\n",
                args.port);
    return 0;
}

}  // namespace phone_tool
