// What the line keeps of a station's standard error: all of a short text, and of a long one
// its two ends with the size of the cut between them, never half a UTF-8 character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_kept_text.hpp"

namespace {

struct KeptCase {
    const char* name;
    std::size_t end_bytes;
    std::vector<std::string> pieces;  // as the pipe gives them
    std::string kept;
};

TEST(KeptText, KeepsTheEndsOfALongTextAndSaysHowMuchWasCut) {
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    const KeptCase cases[] = {
        {"nothing printed", 4, {}, ""},
        {"a short text whole", 4, {"usage: x"}, "usage: x"},
        {"exactly both ends", 4, {"abcd", "efgh"}, "abcdefgh"},
        {"one byte too many", 4, {"abcdefghi"}, "abcd\n[... 1 bytes cut ...]\nfghi"},
        {"many small pieces", 2, {"a", "b", "c", "d", "e", "f", "g"}, "ab\n[... 3 bytes cut ...]\nfg"},
        {"a tail longer than twice the end, in one piece", 2, {"ab", "0123456789"}, "ab\n[... 8 bytes cut ...]\n89"},
        {"a character split at the head's end is dropped", 4, {"abc" + euro + "0123456789"},
         "abc\n[... 9 bytes cut ...]\n6789"},
        {"a whole character at the head's end is kept", 5, {"ab" + euro + "0123456789"},
         "ab" + euro + "\n[... 5 bytes cut ...]\n56789"},
        {"a character split at the tail's start is dropped", 2, {"ab0123456" + e_acute + "z"},
         "ab\n[... 9 bytes cut ...]\nz"},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        line::KeptText kept(c.end_bytes);
        for (const std::string& piece : c.pieces) kept.Add(piece.data(), piece.size());
        EXPECT_EQ(kept.Text(), c.kept);
    }
}

}  // namespace
