/*
 * Builds JSON tokens by gluing the base tokenizer's pieces together and later decodes string
 * tokens into their values. GetNextJSONToken reads the first piece and hands it to the completing
 * method for its type, which appends raw pieces, whitespace included, until the token ends. A
 * number is only known to be over once a foreign token was read, so that one goes back for the
 * next call. Escapes stay undecoded in the token until TranslateJSONStringToken is called.
 */
#include "JSONParseContext.h"

#include "ZVChar.h"
#include "ZVUtf8.h"

namespace {

// Up to four hex digits from text[i]; i moves past them. No digit gives 0.
int ReadHexEscape(std::string const& text, size_t& i)
{
    int value = 0;
    for (int n = 0; n < 4 && i < text.size(); ++n) {
        int const digit = CZVChar::HexDigitValue(text[i]);
        if (digit < 0)
            break;
        value = value * 16 + digit;
        ++i;
    }
    return value;
}

bool IsHighSurrogate(int cp)
{
    return cp >= 0xD800 && cp <= 0xDBFF;
}

bool IsLowSurrogate(int cp)
{
    return cp >= 0xDC00 && cp <= 0xDFFF;
}

constexpr int ReplacementCharacter = 0xFFFD;

} // namespace

JSONParseContext::JSONParseContext(CTextInput* source, COutputLog* log)
    : CParseContext(source, log), m_NestingDepth(0)
{
}

int JSONParseContext::GetNextJSONToken(CParseToken& token)
{
    switch (GetNextTokenSkipWS(token)) {
    case ParseTokenNumeric:
        ParseNumericLiteral(token);
        break;
    case '"':
        ParseString(token);
        break;
    case ParseTokenIdentifier:
        TranslateIdentifier(token);
        break;
    default:
        break;
    }
    return token.Type();
}

void JSONParseContext::ParseString(CParseToken& token)
{
    token.SetType(JSONTokenString);
    CParseToken next;
    for (;;) {
        // Reads without skipping whitespace, since blanks inside the quotes are part of the
        // string.
        int type = GetNextToken(next);
        if (type == ParseTokenEOF) {
            token.SetNotTerminated();
            return;
        }
        token.Append(next);
        if (type == '"')
            return;
        if (type == '\\') {
            // The escaped token belongs to the string whatever it is, so an
            // escaped quote does not end it.
            type = GetNextToken(next);
            if (type == ParseTokenEOF) {
                token.SetNotTerminated();
                return;
            }
            token.Append(next);
        }
    }
}

void JSONParseContext::ParseNumericLiteral(CParseToken& token)
{
    token.SetType(JSONTokenNumber);
    CParseToken next;
    GetNextToken(next);
    if (next.Type() == '.') {
        token.Append(next);
        // Leaves in next the first token that is not a digit run, which may be the exponent tested
        // below.
        while (GetNextToken(next) == ParseTokenNumeric)
            token.Append(next);
    }
    // The base tokenizer reads "e12" as one identifier.
    if (next.Type() == ParseTokenIdentifier && next.IsNumberExponent()) {
        token.Append(next);
        // A lone "e" means that a sign or other token follows, as in "1e+5"; in "1e12" the digits
        // are already inside the identifier.
        if (next.Text().size() == 1)
            ParseOptionalSign(token);
        while (GetNextToken(next) == ParseTokenNumeric)
            token.Append(next);
    }
    // Whichever branches ran, next now holds the first token that is not part of the number.
    ReplaceToken(std::move(next));
}

void JSONParseContext::ParseOptionalSign(CParseToken& token)
{
    CParseToken next;
    int const type = GetNextToken(next);
    if (type == '+' || type == '-')
        token.Append(next);
    else
        ReplaceToken(std::move(next));
}

void JSONParseContext::TranslateIdentifier(CParseToken& token)
{
    if (token.Type() != ParseTokenIdentifier)
        return;
    if (token.EqualIdentifier("true"))
        token.SetType(JSONTokenTrue);
    else if (token.EqualIdentifier("false"))
        token.SetType(JSONTokenFalse);
    else if (token.EqualIdentifier("null"))
        token.SetType(JSONTokenNull);
}

void JSONParseContext::TranslateJSONStringToken(CParseToken const& token, std::string& out)
{
    std::string const& text = token.Text();
    out.clear();
    size_t i = 0;
    if (i < text.size() && text[i] == '"')
        ++i;
    while (i < text.size()) {
        char const c = text[i++];
        if (c == '"')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size())
            break; // a backslash at the very end ends the value
        char const escaped = text[i++];
        switch (escaped) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            int cp = ReadHexEscape(text, i);
            if (IsHighSurrogate(cp)) {
                // A character above U+FFFF comes as two escaped UTF-16 halves;
                // they make one code point. A half on its own is no character.
                size_t j = i;
                // Stays -1, which is no low surrogate, when no second escape follows.
                int low = -1;
                if (j + 1 < text.size() && text[j] == '\\' && text[j + 1] == 'u') {
                    j += 2;
                    low = ReadHexEscape(text, j);
                }
                if (IsLowSurrogate(low)) {
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    // Only a matching half is consumed. Otherwise i still stands before the second
                    // escape, which the loop then decodes by itself.
                    i = j;
                } else {
                    cp = ReplacementCharacter;
                }
            } else if (IsLowSurrogate(cp)) {
                cp = ReplacementCharacter;
            }
            zv_append_codepoint_to_zvstring(cp, out);
            break;
        }
        default:
            out += escaped;
            break;
        }
    }
}

bool JSONParseContext::EnterNesting()
{
    // With a limit of 256 the 256th level is still granted and the 257th refused. A refused call
    // must not be followed by LeaveNesting.
    if (m_NestingDepth >= MaxNestingDepth)
        return false;
    ++m_NestingDepth;
    return true;
}

void JSONParseContext::LeaveNesting()
{
    // Keeps the unsigned counter from wrapping around at zero.
    if (m_NestingDepth > 0)
        --m_NestingDepth;
}
