// The compiler's token reader against the lexer it stands for: on a text held
// in memory it scans common tokens from the bytes itself, and every token,
// its range, keyword row and terminated flag, and what is read after a token
// given back, must be what the lexer alone gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogicParseContext.h"
#include "LogicParseContextEx.h"
#include "OutputLog.h"
#include "TextInputZVString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Describe(CLogicToken const& token)
{
    char start[512];
    char end[512];
    token.Location().GetStart().PrintLocation(start);
    token.Location().GetEnd().PrintLocation(end);
    return std::to_string(token.Type()) + " '" + token.Text() + "' " + start + "-" + end +
           (token.GetKeywordInformation() != nullptr ? " keyword" : "") + (token.IsTerminated() ? "" : " cut");
}

bool IsSkipped(int type)
{
    return type == LogicTokenComment || type == LogicTokenCppComment || type == LogicTokenPragma;
}

// The lexer's next token that is neither a comment nor a pragma.
void ReadLexer(CLogicParseContext& lexer, CLogicToken& token)
{
    while (IsSkipped(lexer.GetNextLogicTokenAfterWhitespace(token))) {
    }
}

// Reads text with both readers until the end has come three times, the reader
// peeking at every fourth token first; every giveBack-th token goes back and
// is read again. With backtrack, the state is
// saved at every fifth token and restored once at every seventh. Line ends
// are whitespace (Whitespace), tokens (Tokens, as Instruction List reads
// them), or switch between the two at every sixth token (Switching).
enum class LineEnds { Whitespace, Tokens, Switching };

void ExpectSameTokens(std::string const& text, unsigned giveBack, bool backtrack, LineEnds lineEnds)
{
    CParseContext::ParseState readerState;
    CParseContext::ParseState lexerState;
    bool saved = false;
    COutputLogNull log;
    TextInputZVString readerInput(text, "T");
    TextInputZVString lexerInput(text, "T");
    CLogicParseContextEx reader(&readerInput, &log);
    CLogicParseContext lexer(&lexerInput, &log);
    CLogicToken fromReader;
    CLogicToken fromLexer;
    bool lineEndsAreWhitespace = lineEnds == LineEnds::Whitespace;
    reader.SetNewLineIsWhitespace(lineEndsAreWhitespace);
    lexer.SetNewLineIsWhitespace(lineEndsAreWhitespace);
    int ends = 0;
    for (unsigned n = 1; n < 500 && ends < 3; ++n) {
        if (lineEnds == LineEnds::Switching && n % 6 == 0) {
            lineEndsAreWhitespace = !lineEndsAreWhitespace;
            reader.SetNewLineIsWhitespace(lineEndsAreWhitespace);
            lexer.SetNewLineIsWhitespace(lineEndsAreWhitespace);
        }
        // A look at the next token is reading it and giving it back.
        if (n % 4 == 0) {
            int const peeked = reader.PeekTokenType();
            ReadLexer(lexer, fromLexer);
            ASSERT_EQ(peeked, fromLexer.Type()) << "token " << n << " of: " << text;
            lexer.ReplaceToken(std::move(fromLexer));
        }
        reader.GetToken(fromReader);
        ReadLexer(lexer, fromLexer);
        ASSERT_EQ(Describe(fromReader), Describe(fromLexer)) << "token " << n << " of: " << text;
        ends = fromReader.Type() == ParseTokenEOF ? ends + 1 : 0;
        if (giveBack != 0 && n % giveBack == 0) {
            reader.ReplaceToken(std::move(fromReader));
            lexer.ReplaceToken(std::move(fromLexer));
        }
        if (backtrack && n % 5 == 0) {
            reader.SaveState(readerState);
            lexer.SaveState(lexerState);
            saved = true;
        } else if (backtrack && saved && n % 7 == 0) {
            reader.RestoreState(readerState);
            lexer.RestoreState(lexerState);
            saved = false;
        }
    }
}

TEST(TokenReader, GivesTheLexersTokens)
{
    // A NUL ends the text for the raw tokenizer: where a look-ahead reads it,
    // it is gone.
    char const nuls[] = "a\0b (\0 *\0 :\0 =\0 /\0 x.\0 1\0 1.5\0 STRING#\0'x' \0";
    std::string const texts[] = {
        "IF a>=b THEN x := y ** 2; ELSIF c <> d THEN f(q => r); END_IF",
        "sum := sum + 7 * n - (i MOD 7);\nr := r * 0.5 + 1.0;\n",
        "a=>=b a=>b a:=b a: =b (a) (* note *) a // line\nb",
        "x[1..5] y[1...2] z.w 1.e5 1.5E3 2E3 3e 4e+5 5.5e-3 6_000 7.x 8. 9.5.1 10..",
        "INT#5 INT#-3 T#5s TIME#1h2m DT#2020-01-02-03:04:05.6 TOD#1:2:3.4 D#2020-1-2 BOOL#1",
        "16#FF 2#1010_1010 8#77 STRING#'x' WSTRING#\"y\" CHAR#'c' STRING#5 FOO#1 IF#",
        "'it''s $'q$' $$' \"w$\"x\" %'Tag.A' %\"B\" % x {USE \"M\"} {other} _x __y x_1_2",
        "a\r\nb\rc\n\rd\r\n\r\ne\tf \t g",
        "(* multi\r\nline\r comment *) x (* cut",
        "'string with \r\n line ends' y 'cut",
        "caf\xC3\xA9 \xC3\xA9t\xC3\xA9 a\xC2\x85 b\xE2\x80\xA8 c\xE2\x80\xA9 d\xC2\xA0 e",
        std::string(nuls, sizeof nuls - 1),
        "\x01 \x7F ! != < <= <> > ; , & @ ^ ~ ? ` | } ] [ \\",
        "NOT a AND b OR c XOR d REF(x) @y END_STEP not and or xor",
        "",
        "   \r\n  ",
        "x",
        "a\xFF b \xC3 c",
        "    LD 0\n    ST i\nL1: LD sum\r\n    ADD 3 * n\r\r\n\n  JMPC L1 (* x *)\n\tRET\n",
    };
    for (std::string const& text : texts) {
        for (LineEnds lineEnds : {LineEnds::Whitespace, LineEnds::Tokens, LineEnds::Switching}) {
            for (unsigned giveBack : {0u, 1u, 2u, 3u}) {
                ExpectSameTokens(text, giveBack, false, lineEnds);
                ExpectSameTokens(text, giveBack, true, lineEnds);
            }
        }
    }
}

} // namespace

} // namespace ZV_TEST_FILE_ID
