#include "page_output.hpp"

namespace phone_tool {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& page) {
    return page.has_parent_path() ? page.parent_path() : std::filesystem::path(".");
}

}  // namespace

PageOutput::PageOutput(const std::filesystem::path& page)
    : folder_(desk::Folder::OpenExisting(FolderOf(page))), name_(desk::PathText(page.filename())) {
    const std::string named = "--html " + desk::PathText(page) + ": ";
    if (name_.empty() || name_ == "." || name_ == "..") {
        refusal_ = named + "it names a folder, not a page; name a file, such as line.html";
    } else if (!folder_.Usable()) {
        refusal_ = named + folder_.Problem() + "; name a page in a folder that exists and that you can open";
    } else if (const desk::FileKind kind = folder_.KindOf(name_);
               kind != desk::FileKind::Missing && kind != desk::FileKind::Regular && kind != desk::FileKind::Link) {
        // A page takes the place of a file, or of a link without following it; never of a
        // folder (Windows cannot tell one at a file's name from what it cannot look at).
        refusal_ = named + desk::KindText(kind) + " stands at its name; name a file, such as line.html";
    }
}

std::string PageOutput::Write(const std::string& page) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
    if (folder_.Write(name_, bytes, page.size(), true) == desk::FileWrite::Ok) return "";
    const std::string cause = folder_.LastFailure().empty() ? "the system gave no reason" : folder_.LastFailure();
    return "writing the page " + folder_.PathOf(name_) + " failed: " + cause +
           "; the report on standard output is whole; see that the folder can take the page (space, permission, "
           "no folder at its name) or name another page, and run the line again";
}

}  // namespace phone_tool
