/*
 * Turns a Windows error code into its system message as UTF-8 with the number appended, for
 * example "Access is denied. (5)".
 */
#include "system_text.hpp"

#include <windows.h>

namespace format {

std::string SystemText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer to a buffer it allocated,
    // hence the cast of &text and the LocalFree below.
    DWORD length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) --length;
    std::string utf8;
    if (length > 0) {
        // The first call measures the UTF-8 size, and the second converts into the resized string.
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    }
    if (text != nullptr) LocalFree(text);
    return utf8.empty() ? "system error " + std::to_string(error) : utf8 + " (" + std::to_string(error) + ")";
}

}  // namespace format
