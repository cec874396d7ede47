/*
 * Builds quoted strings and extended identifiers on top of the base tokenizer. GetNextTokenEx
 * reads one token past whitespace and, if its type and the option bits allow, keeps appending raw
 * tokens to it, so blanks and line ends inside a string stay in the text. Where the end shows only
 * by reading one token too many, that token goes back through ReplaceToken.
 */
#include "ParseContextEx.h"

#include <utility>

ParseContextEx::ParseContextEx(CTextInput* source, COutputLog* log, int options)
    : CParseContext(source, log), m_Options(options)
{
}

int ParseContextEx::GetNextTokenEx(CParseToken& token)
{
    int const type = GetNextTokenSkipWS(token);
    if (type == '"' && (m_Options & OptionDoubleQuoteStrings) != 0)
        CompleteString(token, '"', ParseTokenDoubleQuoteString);
    else if (type == '\'' && (m_Options & OptionSingleQuoteStrings) != 0)
        CompleteString(token, '\'', ParseTokenSingleQuoteString);
    else if (type == ParseTokenIdentifier && (m_Options & OptionExtendedIdentifiers) != 0)
        CompleteExtendedIdentifier(token);
    return token.Type();
}

void ParseContextEx::CompleteString(CParseToken& token, int quote, int type, bool doubledQuotes)
{
    // Set before the loop so that a string cut by the end of input carries the string type too.
    token.SetType(type);
    CParseToken part;
    for (;;) {
        int const partType = GetNextToken(part);
        if (partType == ParseTokenEOF) {
            token.SetNotTerminated();
            return;
        }
        token.Append(part);
        if (partType != quote)
            continue;
        if (!doubledQuotes)
            return;
        // A quote ends the string unless another follows it directly.
        CParseToken next;
        // For 'a''b' the second and third quotes are both appended and the loop goes on; after the
        // fourth comes something else, which is pushed back.
        if (GetNextToken(next) == quote) {
            token.Append(next);
            continue;
        }
        ReplaceToken(std::move(next));
        return;
    }
}

void ParseContextEx::CompleteExtendedIdentifier(CParseToken& token)
{
    CParseToken part;
    for (;;) {
        int const partType = GetNextToken(part);
        // The type stays ParseTokenIdentifier. The source a_1 b gives a_1, because whitespace ends
        // the run.
        if (partType != '_' && partType != ParseTokenIdentifier && partType != ParseTokenNumeric) {
            ReplaceToken(std::move(part));
            return;
        }
        token.Append(part);
    }
}

char const* ParseContextEx::GetTokenExName(int type)
{
    if (type == ParseTokenSingleQuoteString)
        return "SingleQuoteString";
    if (type == ParseTokenDoubleQuoteString)
        return "DoubleQuoteString";
    return CParseToken::GetTokenName(type);
}

void ParseContextEx::SingleQuoteStringContentFromToken(CParseToken const& token, std::string& out)
{
    out.clear();
    std::string const& text = token.Text();
    size_t i = 0;
    if (!text.empty() && text[0] == '\'')
        i = 1;
    while (i < text.size()) {
        // A lone quote is the closing one and stops the copy, so 'a''b' gives a'b. Without a
        // closing quote the copy runs to the end of the text.
        if (text[i] == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            break;
        }
        out += text[i];
        ++i;
    }
}
