// Where `line --html PAGE` puts the line's page: the folder PAGE names, opened and checked
// before the line touches a phone, and the page written into that open folder once the line
// is done, so that a folder put in its place by name meanwhile is never the one written.
#pragma once

#include <filesystem>
#include <string>

#include "desk_folder.hpp"

namespace phone_tool {

class PageOutput {
  public:
    explicit PageOutput(const std::filesystem::path& page);

    // Why the page cannot go where it was named, with what to do; empty when it can.
    const std::string& Refusal() const { return refusal_; }

    // Writes the page whole in place of what was at its name, never through a link there.
    // Empty when written; else what failed, why, and what to do.
    std::string Write(const std::string& page) const;

  private:
    desk::Folder folder_;
    std::string name_, refusal_;
};

}  // namespace phone_tool
