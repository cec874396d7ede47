// Feeds arbitrary bytes as UTF-8 text through the Structured Text lexer
// until the end of input. The first byte chooses the reading: raw or after
// whitespace, new lines as whitespace or not, raw line ends, pushing tokens
// back now and then, and reading string, integer and boolean values.
#include "LogicParseContext.h"
#include "OutputLog.h"
#include "TextInputFromStringToken.h"
#include "TextInputZVString.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(IecLexerFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0 || size > 0x100000)
        return 0;
    uint8_t const mode = data[0];
    TextInputZVString input(reinterpret_cast<char const*>(data + 1), static_cast<unsigned>(size - 1), "Fuzz");
    input.SetRawLineEnds((mode & 0x01) != 0);
    COutputLogNull log;
    CLogicParseContext context(&input, &log);
    context.SetNewLineIsWhitespace((mode & 0x02) != 0);
    bool const raw = (mode & 0x04) != 0;

    if ((mode & 0x08) != 0) {
        std::string text;
        long number = 0;
        bool flag = false;
        switch (mode >> 6) {
        case 0:
            context.GetStringTokenAsString(text);
            break;
        case 1:
            context.GetIntegerTokenAsLong(number);
            break;
        default:
            context.GetBooleanTokenAsBool(flag);
            break;
        }
    }

    CLogicToken token;
    bool replaced = false;
    // Every token but the last consumes at least one code point; a token is
    // pushed back at most once in a row.
    for (size_t i = 0; i <= 2 * size + 2; ++i) {
        int const type = raw ? context.GetNextLogicToken(token) : context.GetNextLogicTokenAfterWhitespace(token);
        if (type == ParseTokenEOF)
            break;
        if (type == LogicTokenString || type == LogicTokenWString || type == LogicTokenCharLiteral ||
            type == LogicTokenWCharLiteral || type == LogicTokenTagReference) {
            CTextInputFromStringToken content(token);
            int cp = 0;
            while (content.ReadCodePoint(cp)) {
            }
        }
        (void)CLogicToken::GetTokenName(type);
        (void)token.IsLiteral();
        if ((mode & 0x10) != 0 && !replaced && (token.Text().size() & 1) != 0) {
            context.ReplaceToken(std::move(token));
            replaced = true;
        } else {
            replaced = false;
        }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
