/*
 * Turns the text of a string-literal token into the characters it denotes. The constructor
 * classifies the literal by its opening characters and fixes the content range between the quotes.
 * ReadNextCodePoint then pulls code points through NextContentCodePoint and decodes $ escapes
 * unless the literal is raw.
 */
#include "TextInputFromStringToken.h"

#include "ParseToken.h"
#include "ZVChar.h"
#include "ZVUtf8.h"

#include <strings.h>

CTextInputFromStringToken::CTextInputFromStringToken(CParseToken const& token)
    : CTextInput(token.Location().GetStart()), m_pToken(&token), m_bWide(false), m_bRaw(false), m_Position(0),
      m_Start(0), m_End(0)
{
    std::string const& text = token.Text();
    long long const size = static_cast<long long>(text.size());
    // Prefix lengths include the opening quote, so m_Start is the first content byte.
    if (size >= 9 && strncasecmp(text.c_str(), "WSTRING#\"", 9) == 0) {
        m_Start = 9;
        m_bWide = true;
    } else if (size >= 8 && strncasecmp(text.c_str(), "STRING#'", 8) == 0) {
        m_Start = 8;
    } else if (size > 0 && text[0] == '"') {
        m_Start = 1;
        m_bWide = true;
    } else if (size > 0 && text[0] == '\'') {
        m_Start = 1;
    } else if (size > 0 && text[0] == '%') {
        m_bRaw = true;
        m_Start = 1;
        if (size > 1) {
            m_bWide = text[1] == '"';
            m_Start = 2;
        }
    }
    // The location skips the prefix too, so it matches m_Position from the first read on.
    m_Location.IncrementByOffset(static_cast<int>(m_Start));

    m_End = size;
    if (size > 0 && (text[size - 1] == '\'' || text[size - 1] == '"'))
        m_End = size - 1;
    // A lone quote counts as opening and closing at once: size 1 gives m_Start 1 and m_End 0,
    // raised here to an empty range.
    if (m_End < m_Start)
        m_End = m_Start;
    m_Position = m_Start;
    m_TextStartPosition = m_Start;
}

void CTextInputFromStringToken::Seek(long long position)
{
    if (position < m_Start)
        position = m_Start;
    if (position > m_End)
        position = m_End;
    m_Position = position;
}

bool CTextInputFromStringToken::NextContentCodePoint(int& cp)
{
    std::string const& text = m_pToken->Text();
    // Bounded by the token's text too, in case it was shortened since.
    long long const end = m_End < static_cast<long long>(text.size()) ? m_End : static_cast<long long>(text.size());
    if (m_Position >= end)
        return false;
    char const* p = text.data() + m_Position;
    cp = zv_codepoint_from_zvchar(p, text.data() + end);
    // The decoder has moved p past what it consumed.
    m_Position = p - text.data();
    m_Location.IncrementByCodePoint(cp);
    return true;
}

bool CTextInputFromStringToken::ReadNextCodePoint(int& cp)
{
    int c = 0;
    if (!NextContentCodePoint(c))
        return false;
    if (c != '$' || m_bRaw) {
        cp = c;
        return true;
    }
    // A $ as the last content character has nothing to escape and ends the text.
    if (!NextContentCodePoint(c))
        return false;
    switch (c) {
    case '$':
    case '"':
    case '\'':
        cp = c;
        return true;
    case 'L':
    case 'l':
    case 'N':
    case 'n':
        cp = '\n';
        return true;
    case 'R':
    case 'r':
        cp = '\r';
        return true;
    case 'T':
    case 't':
        cp = '\t';
        return true;
    default:
        break;
    }
    // c is already the first digit, so one more follows in a narrow literal and three in a wide
    // one: $41 gives 4 * 16 + 1 = 65, the letter A.
    int value = CZVChar::HexDigitValue(c);
    if (value < 0)
        return false;
    int const digits = m_bWide ? 4 : 2;
    for (int i = 1; i < digits; ++i) {
        if (!NextContentCodePoint(c))
            return false;
        int const digit = CZVChar::HexDigitValue(c);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
    }
    cp = value;
    return true;
}

// Left empty because one decoded character can stand for several source characters, as $41 does,
// so the location cannot be derived from cp.
void CTextInputFromStringToken::IncrementPosition(int)
{
}
