// A file the user names for a command's output (the line's page, a phone's record dump):
// the folder it names, opened and checked before anything is touched, and the file written
// into that open folder, so that a folder put in its place by name meanwhile is never the
// one written.
#pragma once

#include <filesystem>
#include <string>

#include "desk_folder.hpp"
#include "outcome.hpp"

namespace phone_tool {

class OutputFile {
  public:
    // `what` names the file in messages, such as "the page" or "the dump".
    OutputFile(const std::filesystem::path& file, std::string what);

    // Why the file cannot go where it was named, with what to do; empty when it can.
    const format::Outcome& Refusal() const { return refusal_; }

    // Writes the bytes whole in place of what was at its name, never through a link there.
    format::Outcome Write(const std::string& bytes) const;

  private:
    desk::Folder folder_;
    std::string name_, what_;
    format::Outcome refusal_;
};

}  // namespace phone_tool
