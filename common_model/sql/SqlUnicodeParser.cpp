/*
 * Decodes a Unicode literal code point by code point. GetString copies plain characters and hands
 * the digits after a backslash to ReadHexValue; a failure in either is logged once and ends the
 * reading, with the content decoded so far left in out.
 */
#include "SqlUnicodeParser.h"

#include "CommonModelModule.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "TextInput.h"
#include "ZVChar.h"
#include "ZVUtf8.h"

CSqlUnicodeParser::CSqlUnicodeParser(CTextInput& input, CErrorLog& log) : m_Input(input), m_Log(log)
{
}

bool CSqlUnicodeParser::GetString(std::string& out)
{
    int cp = 0;
    CZVTextLocation where;
    // "U" and "&"; the tokenizer has already checked them.
    if (!m_Input.ReadCodePoint(cp) || !m_Input.ReadCodePoint(cp))
        return true;
    int quote = 0;
    if (!m_Input.ReadCodePoint(quote))
        return true;
    for (;;) {
        if (!m_Input.ReadCodePointWithLocation(cp, where) || cp == quote)
            return true;
        if (cp != '\\') {
            zv_append_codepoint_to_zvstring(cp, out);
            continue;
        }
        CZVTextLocation const start = where;
        int next = 0;
        if (!m_Input.ReadCodePointWithLocation(next, where)) {
            LogInvalidEscape(start, where);
            return false;
        }
        int value = 0;
        if (next == '\\') {
            value = '\\';
        } else if (next == '+') {
            value = ReadHexValue(start, 6);
        } else {
            // This character is already the first of the four digits, so it goes back to be
            // counted by ReadHexValue.
            m_Input.ReplaceCodePoint(next, where);
            value = ReadHexValue(start, 4);
        }
        if (value < 0)
            return false;
        zv_append_codepoint_to_zvstring(value, out);
    }
}

int CSqlUnicodeParser::ReadHexValue(CZVTextLocation const& start, int digits)
{
    // "\0041" runs through 0, 0, 4 and 65, the letter A. Six digits reach at most 0xFFFFFF, so a
    // valid result is never negative and -1 can mark failure.
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        int cp = 0;
        CZVTextLocation where;
        bool const read = m_Input.ReadCodePointWithLocation(cp, where);
        int const digit = read ? CZVChar::HexDigitValue(cp) : -1;
        if (digit < 0) {
            // Moves the end past the bad character so that the logged range includes it; at the
            // end of input there is none to include.
            if (read)
                where.IncrementByCodePoint(cp);
            LogInvalidEscape(start, where);
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

void CSqlUnicodeParser::LogInvalidEscape(CZVTextLocation const& start, CZVTextLocation const& end)
{
    m_Log.LogError(CErrorLocationTextRange(start, end), g_CommonModelModule, CM_MSG_SQL_INVALID_UNICODE_ESCAPE);
}
