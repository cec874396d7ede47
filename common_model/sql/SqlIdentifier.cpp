/*
 * Turns SQL tokens into identifier values and compares, prints and serialises them. The kind set
 * along with the value steers everything later: whether letters are upper-cased for comparison and
 * which quoting is printed. Parsing from a string runs through ParseSqlIdentifier to
 * SetIdentifierValueFromToken, which picks the setter for the token type. When any of these steps
 * fails, the identifier keeps its former kind and value.
 */
#include "SqlIdentifier.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "CommonModelModule.h"
#include "ErrorLog.h"
#include "SqlParseContext.h"
#include "SqlUnicodeParser.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

#include <strings.h>

namespace {

// A text input over a token's text whose locations continue from the
// token's start, so that escape errors point into the statement.
class TokenTextInput : public TextInputZVString {
public:
    explicit TokenTextInput(CParseToken const& token) : TextInputZVString(token.Text(), std::string())
    {
        SetCurrentLocation(token.Location().GetStart());
    }
};

int NextCodePoint(std::string const& text, size_t& offset)
{
    uint8_t const* p = reinterpret_cast<uint8_t const*>(text.data()) + offset;
    uint8_t const* const start = p;
    int const cp = zv_decode_utf8(p, reinterpret_cast<uint8_t const*>(text.data()) + text.size());
    // The decoder moves p past the bytes it used, and that distance advances the offset. Callers
    // must pass an offset below the text size.
    offset += static_cast<size_t>(p - start);
    return cp;
}

} // namespace

bool CSqlIdentifier::SetIdentifierValueFromToken(CParseToken const& token, bool allowAsterisk, char const* expected,
                                                 CErrorLog& log)
{
    switch (token.Type()) {
    case ParseTokenIdentifier:
        SetRegularIdentifier(token.Text());
        return true;
    case ParseTokenDoubleQuoteString:
        SetDelimitedToken(token);
        return true;
    case SqlTokenUnicodeDelimitedIdentifier:
        return SetUnicodeDelimitedToken(token, log);
    case '*':
        if (allowAsterisk) {
            m_Kind = SqlIdentifierAsterisk;
            m_Value.assign(1, '*');
            return true;
        }
        // An asterisk that is not allowed leaves the switch here and gets the same error as any
        // other unsuitable token.
        break;
    default:
        break;
    }
    char const* found = token.Type() == ParseTokenEOF ? "End of File" : token.Text().c_str();
    log.LogError(token.Location(), g_CommonModelModule, CM_MSG_SQL_FOUND_WHEN_EXPECTING, found, expected);
    return false;
}

bool CSqlIdentifier::ParseIdentifierFromString(std::string const& text, COutputLog& log)
{
    TextInputZVString input(text, "SQLIdentifier");
    CSqlParseContext context(&input, &log);
    return ParseSqlIdentifier(context);
}

bool CSqlIdentifier::ParseSqlIdentifier(CSqlParseContext& context)
{
    CParseToken first;
    context.GetNextSQLToken(first);
    CParseToken next;
    // The second token is read before the first is judged, so for two tokens such as "a b" the
    // error names b and the identifier stays unchanged, whatever the first token was.
    if (context.GetNextSQLToken(next) != ParseTokenEOF) {
        context.LogUnexpectedExtraTokenError(next);
        return false;
    }
    return SetIdentifierValueFromToken(first, false, "SQL Identifier", context);
}

void CSqlIdentifier::SetRegularIdentifier(std::string const& name)
{
    m_Kind = SqlIdentifierRegular;
    m_Value = name;
}

// Works on the token text with its quotes still on. For example "a""b'c" becomes a"b''c: the
// opening quote is skipped, the doubled double quote yields one, the single quote is held twice,
// and the lone double quote at the end stops the loop. Without a closing quote the text is taken
// to its end.
void CSqlIdentifier::SetDelimitedToken(CParseToken const& token)
{
    std::string const& text = token.Text();
    std::string value;
    size_t i = (!text.empty() && text[0] == '"') ? 1 : 0;
    while (i < text.size()) {
        char const c = text[i];
        if (c == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                value += '"';
                i += 2;
                continue;
            }
            break;
        }
        if (c == '\'')
            value += '\'';
        value += c;
        ++i;
    }
    m_Kind = SqlIdentifierDelimited;
    m_Value = std::move(value);
}

bool CSqlIdentifier::SetUnicodeDelimitedToken(CParseToken const& token, CErrorLog& log)
{
    TokenTextInput input(token);
    CSqlUnicodeParser parser(input, log);
    std::string value;
    // The parser fills a local string, so a bad escape part way through cannot leave half a value
    // in the identifier.
    if (!parser.GetString(value))
        return false;
    m_Kind = SqlIdentifierUnicodeDelimited;
    m_Value = std::move(value);
    return true;
}

bool CSqlIdentifier::IsEqualTo(CSqlIdentifier const& other) const
{
    // Each side has its own offset because letters that upper-case to the same code point can
    // differ in UTF-8 length. Folding follows each side's own kind: regular foo equals delimited
    // "FOO", but not delimited "foo", since F is then compared with f.
    size_t a = 0;
    size_t b = 0;
    while (a < m_Value.size() && b < other.m_Value.size()) {
        int cpA = NextCodePoint(m_Value, a);
        int cpB = NextCodePoint(other.m_Value, b);
        if (m_Kind == SqlIdentifierRegular)
            cpA = UnicodeCharTable::ToUpper(cpA);
        if (other.m_Kind == SqlIdentifierRegular)
            cpB = UnicodeCharTable::ToUpper(cpB);
        if (cpA != cpB)
            return false;
    }
    // Both values must be used up, otherwise a name would equal any longer name that starts with
    // it.
    return a == m_Value.size() && b == other.m_Value.size();
}

bool CSqlIdentifier::IsEqualTo(std::string const& name) const
{
    // The sizes are compared first because strncasecmp looks at no more than name.size() bytes and
    // would accept a longer value with the same beginning.
    if (m_Kind == SqlIdentifierRegular)
        return m_Value.size() == name.size() && strncasecmp(m_Value.c_str(), name.c_str(), name.size()) == 0;
    // A delimited value is compared as held, so each single quote must appear twice in the name as
    // well.
    return m_Value == name;
}

void CSqlIdentifier::PrintSqlIdentifier(CTextOutput& out) const
{
    switch (m_Kind) {
    case SqlIdentifierRegular:
        out.WriteString(m_Value);
        break;
    case SqlIdentifierDelimited:
        PrintDelimitedIdentifier(out);
        break;
    case SqlIdentifierUnicodeDelimited:
        out.WriteString("U&\"");
        out.WriteString(m_Value);
        out.WriteString("\"");
        break;
    case SqlIdentifierAsterisk:
        out.WriteString("*");
        break;
    default:
        // LoadSqlIdentifier takes the kind byte as it comes, so this branch also covers numbers
        // outside the enumeration.
        out.WriteString("???");
        break;
    }
}

// Reverses SetDelimitedToken: the value a"b''c is printed as "a""b'c". A single quote without a
// partner is written as it is.
void CSqlIdentifier::PrintDelimitedIdentifier(CTextOutput& out) const
{
    std::string text = "\"";
    for (size_t i = 0; i < m_Value.size(); ++i) {
        char const c = m_Value[i];
        if (c == '"') {
            text += "\"\"";
        } else if (c == '\'' && i + 1 < m_Value.size() && m_Value[i + 1] == '\'') {
            text += '\'';
            ++i;
        } else {
            text += c;
        }
    }
    text += '"';
    out.WriteString(text);
}

void CSqlIdentifier::SaveSqlIdentifier(CBinaryOutput& out) const
{
    out << m_Kind << m_Value;
}

void CSqlIdentifier::LoadSqlIdentifier(CBinaryInput& in)
{
    in >> m_Kind >> m_Value;
}
