#include "LogicTagReferenceScan.h"

#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "ValueLiteral.h"

#include <cstdio>

namespace {

// The offset just past the closing quote of a quoted string whose opening
// quote is at text[at]; $ takes the character after it into the string, a
// quote too. npos when the text ends first.
size_t EndOfQuoted(std::string const& text, size_t at)
{
    char const quote = text[at];
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '$')
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    return std::string::npos;
}

// The offset just past the end of what starts at text[at] when it is a
// comment, a pragma or a string literal; at itself otherwise.
size_t SkipNonCode(std::string const& text, size_t at)
{
    size_t const size = text.size();
    char const c = text[at];
    char const next = at + 1 < size ? text[at + 1] : '\0';
    if (c == '(' && next == '*') {
        size_t const end = text.find("*)", at + 2);
        return end == std::string::npos ? size : end + 2;
    }
    if (c == '/' && next == '/') {
        size_t const end = text.find_first_of("\r\n", at + 2);
        return end == std::string::npos ? size : end;
    }
    if (c == '{') {
        size_t const end = text.find('}', at + 1);
        return end == std::string::npos ? size : end + 1;
    }
    if (c == '\'' || c == '"') {
        size_t const end = EndOfQuoted(text, at);
        return end == std::string::npos ? size : end;
    }
    return at;
}

} // namespace

void ForEachLogicTagReference(std::string const& text, std::function<void(LogicTagReference const&)> const& visit)
{
    size_t const size = text.size();
    size_t at = 0;
    while (at < size) {
        if (text[at] == '%' && at + 1 < size && (text[at + 1] == '\'' || text[at + 1] == '"')) {
            size_t const end = EndOfQuoted(text, at + 1);
            if (end == std::string::npos)
                return;
            LogicTagReference reference;
            reference.m_Start = at + 2;
            reference.m_Length = end - 1 - reference.m_Start;
            reference.m_Quote = text[at + 1];
            CErrorLogToNull ignored;
            ReadLogicTagReferenceName(ignored, ErrorLocationNull(), text.substr(reference.m_Start, reference.m_Length),
                                      reference.m_Quote, reference.m_Name);
            visit(reference);
            at = end;
            continue;
        }
        size_t const after = SkipNonCode(text, at);
        at = after != at ? after : at + 1;
    }
}

std::string WithoutLogicTagReferenceNames(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    ForEachLogicTagReference(text, [&](LogicTagReference const& reference) {
        // From the '%' to the closing quote, whatever quotes it was in: a
        // name rewritten into other quotes (%'Plant.K' to %"Plant.K'1") is
        // still a change of the name alone.
        out.append(text, copied, reference.m_Start - 2 - copied);
        out += "%''";
        copied = reference.m_Start + reference.m_Length + 1;
    });
    out.append(text, copied, std::string::npos);
    return out;
}

bool ReadLogicTagReferenceName(CErrorLog& log, ErrorLocation const& location, std::string const& written, char quote,
                               std::string& name)
{
    name.clear();
    std::string const literal = quote + written + quote;
    CValueLiteral value;
    bool const read = quote == '"' ? value.StringToWString(log, location, literal.c_str())
                                   : value.StringToString(log, location, literal.c_str());
    if (read)
        value.GetStringValue(name);
    return read;
}

std::string WriteLogicTagReference(std::string const& name, char quote)
{
    if (quote != '"' && (quote != '\'' || name.find('\'') != std::string::npos))
        quote = '"';
    std::string out = {'%', quote};
    for (char const c : name) {
        unsigned char const u = static_cast<unsigned char>(c);
        if (c == '$' || c == quote) {
            out += '$';
            out += c;
        } else if (c == '\n') {
            out += "$N";
        } else if (c == '\r') {
            out += "$R";
        } else if (c == '\t') {
            out += "$T";
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, quote == '"' ? "$%04X" : "$%02X", unsigned(u));
            out += escape;
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}
