/*
 * Scans one token at a time from a text input and gives it a type code, its text in UTF-8 and a
 * source range. Parse decides by the first code point, testing for end of input, line feed,
 * whitespace, digit and letter before punctuation, and reads at most one code point more than it
 * keeps, pushing that one back. ASCII punctuation characters are their own type codes, which lets
 * GetTokenName index its tables by code. Callers build larger tokens with Append, SetType and
 * SetNotTerminated.
 */
#include "ParseToken.h"

#include "TextInput.h"
#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

#include <cstring>
#include <strings.h>
#include <utility>

namespace {

// Names of the printable ASCII punctuation types, indexed by code - 33.
char const* const g_PunctuationNames[] = {
    "Exclamation",      // 33 !
    "DoubleQuote",      // 34 "
    "Hash",             // 35 #
    "Dollar",           // 36 $
    "Percent",          // 37 %
    "Ampersand",        // 38 &
    "SingleQuote",      // 39 '
    "OpenParenthesis",  // 40 (
    "CloseParenthesis", // 41 )
    "Asterisk",         // 42 *
    "Plus",             // 43 +
    "Comma",            // 44 ,
    "Minus",            // 45 -
    "FullStop",         // 46 .
    "ForwardSlash",     // 47 /
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 48-57
    "Colon",            // 58 :
    "SemiColon",        // 59 ;
    "LessThan",         // 60 <
    "Equal",            // 61 =
    "GreaterThan",      // 62 >
    "Question",         // 63 ?
    "At",               // 64 @
};

// Indexed by code - 91. Letters take the codes between the tables, so each punctuation range has
// its own.
char const* const g_BracketNames[] = {
    "OpenBracket",  // 91 [
    "BackSlash",    // 92 backslash
    "CloseBracket", // 93 ]
    "Circumflex",   // 94 ^
    "Underscore",   // 95 _
    "GraveAccent",  // 96 `
};

// Indexed by code - 123.
char const* const g_BraceNames[] = {
    "OpenBrace",   // 123 {
    "VerticalBar", // 124 |
    "CloseBrace",  // 125 }
    "Tilda",       // 126 ~
};

// Takes the whole code point, so digits outside ASCII do not start or continue a number.
bool IsASCIIDigit(int cp)
{
    return cp >= '0' && cp <= '9';
}

} // namespace

CParseToken::CParseToken() : m_Type(ParseTokenOther), m_bTerminated(true)
{
}

// A null text gives an empty identifier, since a std::string must not be built from a null
// pointer.
CParseToken::CParseToken(char const* text, CErrorLocationTextRange const& location)
    : m_Type(ParseTokenIdentifier), m_Text(text != nullptr ? text : ""), m_Location(location), m_bTerminated(true)
{
}

CParseToken::CParseToken(std::string const& text, CErrorLocationTextRange const& location)
    : m_Type(ParseTokenIdentifier), m_Text(text), m_Location(location), m_bTerminated(true)
{
}

CParseToken::CParseToken(CParseToken const& other) = default;

// The type is reset along with the moved text, so the source no longer claims to be an identifier
// or string; its terminated flag is left as it was.
CParseToken::CParseToken(CParseToken&& other) noexcept
    : m_Type(other.m_Type),
      m_Text(std::move(other.m_Text)),
      m_Location(std::move(other.m_Location)),
      m_bTerminated(other.m_bTerminated)
{
    other.m_Type = ParseTokenOther;
}

CParseToken& CParseToken::operator=(CParseToken const& other) = default;

CParseToken& CParseToken::operator=(CParseToken&& other) noexcept
{
    // Without this test, self-assignment would run into the reset below and lose the token's type.
    if (this != &other) {
        m_Type = other.m_Type;
        m_Text = std::move(other.m_Text);
        m_Location = std::move(other.m_Location);
        m_bTerminated = other.m_bTerminated;
        other.m_Type = ParseTokenOther;
    }
    return *this;
}

CParseToken::~CParseToken() = default;

void CParseToken::Clear()
{
    // Range and terminated flag are not touched here, which is why Parse has to set both itself.
    m_Text.clear();
    m_Type = ParseTokenOther;
}

void CParseToken::Parse(CTextInput* input, ParseIdentifierMode identifierMode, ParseNumericMode numericMode)
{
    Clear();
    // A scanned token is complete until a string or comment scanner says
    // otherwise; a reused token must not keep an earlier token's flag.
    m_bTerminated = true;
    CZVTextLocation where;
    UnicodeCharacter c;
    // A NUL code point counts as the end of input. The EOF token has empty text and an empty
    // range, start and end being the same location.
    if (!input->ReadCodePointWithLocation(c, where) || c.GetCodePoint() == 0) {
        m_Type = ParseTokenEOF;
        m_Location.SetStart(where);
        m_Location.SetEnd(where);
        return;
    }
    m_Location.SetStart(where);
    int const first = c.GetCodePoint();
    AppendCodePoint(first);

    // Tested before whitespace so that a line feed becomes a token of its own; the whitespace run
    // below stops at one for the same reason.
    if (first == '\n') {
        m_Type = ParseTokenEndOfLine;
        where.IncrementByCodePoint(first);
        m_Location.SetEnd(where);
        return;
    }

    // Runs: whitespace, digits and identifiers read on while the next code
    // point continues them; the first one that does not is pushed back and
    // its location ends the token.
    auto readRun = [&](auto continues) {
        // If the input runs out within a run, nothing is pushed back and the location left by the
        // failed read ends the token.
        while (input->ReadCodePointWithLocation(c, where)) {
            if (!continues(c)) {
                input->ReplaceCodePoint(c, where);
                break;
            }
            AppendCodePoint(c.GetCodePoint());
        }
        m_Location.SetEnd(where);
    };

    if (c.IsWhitespace()) {
        m_Type = ParseTokenWhitespace;
        readRun([](UnicodeCharacter const& next) { return next.IsWhitespace() && !next.IsCodePoint('\n'); });
        return;
    }
    // A sign, point or exponent is not part of the number: in digit-run mode 1.5 comes out as 1, a
    // full stop and 5.
    if (IsASCIIDigit(first)) {
        m_Type = ParseTokenNumeric;
        if (numericMode == ParseNumericDigitRun) {
            readRun([](UnicodeCharacter const& next) { return IsASCIIDigit(next.GetCodePoint()); });
        } else {
            where.IncrementByCodePoint(first);
            m_Location.SetEnd(where);
        }
        return;
    }
    if (c.IsLetter()) {
        // The mode decides how x1 is split: one token with letters and digits, x and the number 1
        // in the other two modes. Single-letter mode also splits ab into two tokens.
        m_Type = ParseTokenIdentifier;
        if (identifierMode == ParseIdentifierSingleLetter) {
            where.IncrementByCodePoint(first);
            // No following code point was read in this mode, so the end is computed from the
            // letter itself.
            m_Location.SetEnd(where);
        } else if (identifierMode == ParseIdentifierLettersAndDigits) {
            readRun([](UnicodeCharacter const& next) { return next.IsLetter() || next.IsDigit(); });
        } else {
            readRun([](UnicodeCharacter const& next) { return next.IsLetter(); });
        }
        return;
    }

    // A single character, possibly with followers that make it ".", "..",
    // "...", "!=", "<=", "<>" or ">=".
    CZVTextLocation end = where;
    // One step past the first character. It moves on with each follower taken, so a rejected one
    // does not widen the range.
    end.IncrementByCodePoint(first);
    // Takes the next code point when it is one of the accepted ones;
    // otherwise pushes it back. Returns the code point taken, or 0.
    auto follow = [&](char const* accepted) -> int {
        int next = 0;
        CZVTextLocation at;
        if (!input->ReadCodePointWithLocation(next, at))
            return 0;
        // strchr also matches the NUL that ends the list, so a NUL code point has to be ruled out
        // first. It is pushed back and gives EOF at the next Parse.
        if (next != 0 && std::strchr(accepted, next) != nullptr) {
            AppendCodePoint(next);
            end.IncrementByCodePoint(next);
            return next;
        }
        input->ReplaceCodePoint(next, at);
        return 0;
    };

    switch (first) {
    case '.':
        // Each call takes at most one dot. For "..x" the second call fails and the result is
        // Range; for "...." the fourth dot is left to start a new token.
        if (follow(".") == 0)
            m_Type = '.';
        else if (follow(".") == 0)
            m_Type = ParseTokenRange;
        else
            m_Type = ParseTokenEllipsis;
        break;
    case '!':
        m_Type = follow("=") != 0 ? int{ParseTokenNotEqual} : '!';
        break;
    case '<': {
        // Both "<>" and "!=" become ParseTokenNotEqual; only the text still tells which was
        // written.
        int const next = follow("=>");
        m_Type = next == '=' ? int{ParseTokenLessEqual} : next == '>' ? int{ParseTokenNotEqual} : '<';
        break;
    }
    case '>':
        m_Type = follow("=") != 0 ? int{ParseTokenGreaterEqual} : '>';
        break;
    default:
        // ASCII letters and digits have returned above, so what is left of 33 to 126 is
        // punctuation and serves as its own code.
        m_Type = (first >= 33 && first <= 126) ? first : int{ParseTokenOther};
        break;
    }
    m_Location.SetEnd(end);
}

void CParseToken::Append(CParseToken const& other)
{
    // The start stays and gaps are not checked, so tokens must be appended in source order for
    // text and range to agree.
    m_Text += other.m_Text;
    m_Location.SetEnd(other.m_Location.GetEnd());
}

void CParseToken::AppendCodePoint(int cp)
{
    zv_append_codepoint_to_zvstring(cp, m_Text);
}

bool CParseToken::EqualIdentifierCaseSensitive(char const* text) const
{
    return std::strcmp(m_Text.c_str(), text) == 0;
}

bool CParseToken::EqualIdentifier(char const* text) const
{
    return strcasecmp(m_Text.c_str(), text) == 0;
}

int CParseToken::CompareIdentifier(char const* text) const
{
    return strcasecmp(m_Text.c_str(), text);
}

bool CParseToken::IsNumberExponent() const
{
    // With identifiers of letters and digits, 1E5 is scanned as the number 1 and the identifier
    // E5, which passes here, while E5x does not. In 1E+5 the identifier is E alone, which passes
    // too.
    if (m_Text.empty() || (m_Text[0] != 'E' && m_Text[0] != 'e'))
        return false;
    for (size_t i = 1; i < m_Text.size(); ++i) {
        if (!IsASCIIDigit(static_cast<unsigned char>(m_Text[i])))
            return false;
    }
    return true;
}

char const* CParseToken::GetTokenName(int type)
{
    switch (type) {
    case ParseTokenOther:
        return "????";
    case ParseTokenEOF:
        return "EOF";
    case ParseTokenEndOfLine:
        return "End of line";
    case ParseTokenWhitespace:
        return "Whitespace";
    case ParseTokenRange:
        return "Range";
    case ParseTokenEllipsis:
        return "Elipsis";
    case ParseTokenIdentifier:
        return "Identifier";
    case ParseTokenNumeric:
        return "Numeric";
    case ParseTokenGreaterEqual:
        return "GreaterEqual";
    case ParseTokenLessEqual:
        return "LessEqual";
    case ParseTokenNotEqual:
        return "NotEqual";
    default:
        break;
    }
    // Codes 48 to 57 fall in this range but have null entries, so digits get no name, like the
    // letter codes that reach the end.
    if (type >= 33 && type <= 64)
        return g_PunctuationNames[type - 33];
    if (type >= 91 && type <= 96)
        return g_BracketNames[type - 91];
    if (type >= 123 && type <= 126)
        return g_BraceNames[type - 123];
    return nullptr;
}
