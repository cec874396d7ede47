// Feeds arbitrary bytes as UTF-8 text through the shared tokenizer until the
// end of input, and decodes every string token's content with its escapes.
// The first byte chooses the context's options and the line-end mode.
#include "OutputLog.h"
#include "ParseContextEx.h"
#include "TextInputFromStringToken.h"
#include "TextInputZVString.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(TokenizerFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0 || size > 0x100000)
        return 0;
    uint8_t const mode = data[0];
    TextInputZVString input(reinterpret_cast<char const*>(data + 1), static_cast<unsigned>(size - 1), "Fuzz");
    input.SetRawLineEnds((mode & 0x08) != 0);
    COutputLogNull log;
    ParseContextEx context(&input, &log, mode & 0x07);
    context.SetNewLineIsWhitespace((mode & 0x10) != 0);

    CParseToken token;
    // Every token but the last consumes at least one code point.
    for (size_t i = 0; i <= size; ++i) {
        int const type = context.GetNextTokenEx(token);
        if (type == ParseTokenEOF)
            break;
        if (type == ParseTokenSingleQuoteString || type == ParseTokenDoubleQuoteString) {
            CTextInputFromStringToken content(token);
            int cp = 0;
            while (content.ReadCodePoint(cp)) {
            }
        }
        if ((mode & 0x20) != 0 && type == ParseTokenIdentifier)
            context.LogSyntaxError(token);
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
