// Text from the line's stations and phones made safe to stand in its page, as text or in a
// quoted attribute: a station's name or what it printed may hold anything.
#pragma once

#include <string>
#include <string_view>

namespace line {

// The characters that markup is made of (& < > " ') as references, and whatever is not
// text (a byte that is not UTF-8, a control character other than tab and newline) as
// U+FFFD, so that nothing a station named or printed can open a tag, end an attribute or
// garble the page around it.
std::string HtmlText(std::string_view text);

}  // namespace line
