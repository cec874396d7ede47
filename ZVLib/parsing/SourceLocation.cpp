/*
 * Turns the text of a source reference into a module name, query values and a line and column
 * range, and back into text. Init, ParseLocation and the constructor from one name set the full
 * module name, from which ExtractQueryFromModuleName derives the rest. Init and ParseLocation
 * clear the object first, because query pairs are added to the map without replacing old ones.
 * FormatLocation writes from the module name and the map, not from the full name.
 */
#include "SourceLocation.h"

#include "ErrorLocation.h"
#include "TagName.h"

#include "ZVTextLocation.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads a decimal number at p (as strtol does) and moves p past it.
int ReadNumber(char const*& p)
{
    // strtol skips leading blanks and accepts a sign. Without digits it returns 0 and sets end to
    // p, so p does not move.
    char* end = nullptr;
    long const value = strtol(p, &end, 10);
    p = end;
    return static_cast<int>(value);
}

} // namespace

CSourceLocation::CSourceLocation()
    : m_bHasPosition(false), m_StartLine(1), m_StartColumn(1), m_EndLine(1), m_EndColumn(1)
{
}

CSourceLocation::CSourceLocation(std::string const& name) : CSourceLocation()
{
    m_FullModuleName = name;
    ExtractQueryFromModuleName();
}

CSourceLocation::CSourceLocation(std::string const& module, std::string const& file) : CSourceLocation()
{
    // Set directly, without parsing, so a "&" or "=" in the file name stays part of the File
    // value.
    m_ModuleName = module;
    m_Query = "File=" + file;
    m_QueryValues.emplace("File", file);
    m_FullModuleName = module + "?" + m_Query;
}

CSourceLocation::CSourceLocation(CTagName const& tag) : CSourceLocation()
{
    SetModuleName(tag.TagName());
}

void CSourceLocation::ClearLocation() { *this = CSourceLocation(); }

void CSourceLocation::Init(CZVTextLocation const& at) { Init(at, at); }

void CSourceLocation::Init(CZVTextLocation const& start, CZVTextLocation const& end)
{
    ClearLocation();
    start.GetSourceName(m_FullModuleName);
    m_StartLine = start.GetLine();
    m_StartColumn = start.GetColumn();
    m_EndLine = end.GetLine();
    m_EndColumn = end.GetColumn();
    m_bHasPosition = true;
    ExtractQueryFromModuleName();
}

void CSourceLocation::Init(CErrorLocationTextRange const& range) { Init(range.GetStart(), range.GetEnd()); }

bool CSourceLocation::ParseLocation(std::string const& text, unsigned int& colon)
{
    ClearLocation();
    // Set first so that an empty text reports no colon as well. Where size_t is wider than
    // unsigned int, a caller must narrow npos in the same way before comparing.
    colon = static_cast<unsigned int>(std::string::npos);
    if (text.empty())
        return false;

    // A colon before index 3 belongs to a drive letter such as "C:".
    std::string::size_type const at = text.find(':', 3);
    if (at != std::string::npos)
        colon = static_cast<unsigned int>(at);
    m_LocationText = at == std::string::npos ? text : text.substr(0, at);

    // On this failure and the one below only the location text is filled in; names and position
    // keep their cleared state.
    if (m_LocationText.find_first_of("*<>|\"") != std::string::npos)
        return false;

    // back() needs a non-empty string: the text is not empty, and a colon is taken only from index
    // 3 on.
    if (m_LocationText.back() != ')') {
        m_FullModuleName = m_LocationText;
    } else {
        std::string::size_type const open =
            m_LocationText.size() >= 2 ? m_LocationText.rfind('(', m_LocationText.size() - 2) : std::string::npos;
        if (open == std::string::npos)
            return false;
        ParsePosition(m_LocationText.c_str() + open + 1);
        m_FullModuleName = m_LocationText.substr(0, open);
    }
    ExtractQueryFromModuleName();
    return true;
}

void CSourceLocation::ParsePosition(char const* p)
{
    // "12" covers column 1 only, "12,5-9" runs from 12,5 to 12,9, and "12,5-14,3" from 12,5 to
    // 14,3.
    m_StartLine = ReadNumber(p);
    if (*p == ',') {
        ++p;
        m_StartColumn = ReadNumber(p);
        m_EndLine = m_StartLine;
        m_EndColumn = m_StartColumn;
        if (*p == '-') {
            ++p;
            // An end line or an end column; only the character after the number tells which.
            int const x = ReadNumber(p);
            if (*p == ',') {
                ++p;
                m_EndLine = x;
                m_EndColumn = ReadNumber(p);
            } else {
                m_EndColumn = x;
            }
        }
    } else {
        m_StartColumn = 1;
        m_EndLine = m_StartLine;
        m_EndColumn = 1;
    }
    m_bHasPosition = true;
}

void CSourceLocation::FormatLocation(std::string& out) const
{
    out = m_ModuleName;
    if (!m_QueryValues.empty()) {
        char separator = '?';
        // The map is sorted by key, so the query b=1&a=2 comes out as ?a=2&b=1.
        for (auto const& [key, value] : m_QueryValues) {
            out += separator;
            out += key;
            if (!value.empty()) {
                out += '=';
                out += value;
            }
            separator = '&';
        }
    }
    if (!m_bHasPosition)
        return;

    // Four 32-bit numbers of ten digits and five punctuation marks need 45 characters and the
    // terminator.
    char buffer[64];
    unsigned const line = static_cast<unsigned>(m_StartLine);
    unsigned const column = static_cast<unsigned>(m_StartColumn);
    unsigned const endLine = static_cast<unsigned>(m_EndLine);
    unsigned const endColumn = static_cast<unsigned>(m_EndColumn);
    // Picks the shortest form that ParsePosition reads back to the same range.
    if (m_StartLine != m_EndLine)
        snprintf(buffer, sizeof buffer, "(%u,%u-%u,%u)", line, column, endLine, endColumn);
    else if (m_StartColumn != m_EndColumn)
        snprintf(buffer, sizeof buffer, "(%u,%u-%u)", line, column, endColumn);
    else if (m_StartColumn == 1)
        snprintf(buffer, sizeof buffer, "(%u)", line);
    else
        snprintf(buffer, sizeof buffer, "(%u,%u)", line, column);
    out += buffer;
}

void CSourceLocation::AdjustPosition(int lines, int columns)
{
    m_StartLine -= lines;
    m_EndLine -= lines;
    m_StartColumn -= columns;
    // Columns count from their own line, so the end shifts only when it shares the start's line.
    // Both lines moved by the same amount, so the comparison still holds.
    if (m_StartLine == m_EndLine)
        m_EndColumn -= columns;
}

std::string const* CSourceLocation::GetQueryValue(char const* key) const
{
    auto const it = m_QueryValues.find(key);
    // The pointer refers into the map, so it must not be kept across clearing, renaming or
    // reassigning the location.
    return it == m_QueryValues.end() ? nullptr : &it->second;
}

void CSourceLocation::ExtractQueryFromModuleName()
{
    std::string::size_type const mark = m_FullModuleName.find('?');
    if (mark == std::string::npos) {
        m_ModuleName = m_FullModuleName;
        m_Query.clear();
        return;
    }
    m_ModuleName = m_FullModuleName.substr(0, mark);
    m_Query = m_FullModuleName.substr(mark + 1);
    std::string::size_type start = 0;
    // After the last piece start becomes size() + 1, which ends the loop. An empty query, as in
    // "Main?", passes once and adds nothing.
    while (start <= m_Query.size()) {
        std::string::size_type end = m_Query.find('&', start);
        if (end == std::string::npos)
            end = m_Query.size();
        // "a&&b" and a trailing "&" name no key.
        if (end > start)
            AddQueryKeyValuePair(m_Query.substr(start, end - start));
        start = end + 1;
    }
}

void CSourceLocation::AddQueryKeyValuePair(std::string const& pair)
{
    // Only the first "=" splits: a=b=c gives the key a with the value b=c.
    std::string::size_type const equals = pair.find('=');
    if (equals == std::string::npos)
        m_QueryValues.emplace(pair, std::string());
    else
        m_QueryValues.emplace(pair.substr(0, equals), pair.substr(equals + 1));
}

void CSourceLocation::SetModuleName(std::string const& name)
{
    // No split is done, so a "?" in the name stays in the module name. The position is left as it
    // is.
    m_FullModuleName = name;
    m_ModuleName = name;
    m_Query.clear();
    m_QueryValues.clear();
}
