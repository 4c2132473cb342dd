#include "output_file.hpp"

namespace phone_tool {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& file, std::string what)
    : folder_(desk::Folder::OpenExisting(FolderOf(file))), name_(desk::PathText(file.filename())), what_(std::move(what)) {
    const std::string step = "writing " + what_ + " " + desk::PathText(file);
    if (name_.empty() || name_ == "." || name_ == "..") {
        refusal_ = format::Failure{step, "it names a folder, not a file", "name a file"};
    } else if (!folder_.Usable()) {
        refusal_ = format::Failure{step, folder_.Problem(), "name a file in a folder that exists and that you can open"};
    } else if (const desk::FileKind kind = folder_.KindOf(name_);
               kind != desk::FileKind::Missing && kind != desk::FileKind::Regular && kind != desk::FileKind::Link) {
        // The file takes the place of a file, or of a link without following it; never of a
        // folder (Windows cannot tell one at a file's name from what it cannot look at).
        refusal_ = format::Failure{step, desk::KindText(kind) + std::string(" stands at its name"), "name a file"};
    }
}

format::Outcome OutputFile::Write(const std::string& bytes) const {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const format::Result<desk::FileWrite> wrote = folder_.Write(name_, data, bytes.size(), true);
    if (wrote.Done()) return std::nullopt;
    // The folder names the file; the user knows it as the page or the dump they named.
    return format::Failure{"writing " + what_ + " " + folder_.PathOf(name_), wrote.Why().cause,
                           "see that the folder can take it (space, permission, no folder at its name) or name "
                           "another file"};
}

}  // namespace phone_tool
