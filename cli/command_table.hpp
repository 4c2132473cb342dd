// A tool's table of commands, each entry named by its `name`: its help, its shape.
#pragma once

#include <cstddef>
#include <string_view>

namespace cli {

template <class Entry, std::size_t N>
const Entry* FindCommand(const Entry (&table)[N], std::string_view name) {
    for (const Entry& entry : table) {
        if (std::string_view(entry.name) == name) return &entry;
    }
    return nullptr;
}

}  // namespace cli
