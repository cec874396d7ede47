/*
 * Holds a list of strings that serves either as patterns to test a name against or as names to cut
 * down to the part below a prefix. Save and Load mirror each other, count first, and both ways of
 * refilling the list from outside clear it before reading their input.
 */
#include "ArrayOfWString.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OPCMatchPattern.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

#include <cstdint>
#include <stdexcept>
#include <strings.h>

void CArrayOfWString::Clear()
{
    m_Strings.clear();
    m_Strings.shrink_to_fit();
}

void CArrayOfWString::SetArray(unsigned int count, char const* const* texts)
{
    // The old strings go first, so texts must not point into this array.
    Clear();
    if (count == 0 || texts == nullptr)
        return;
    m_Strings.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        m_Strings.emplace_back(texts[i] != nullptr ? texts[i] : "");
}

void CArrayOfWString::Save(CBinaryOutput& out) const
{
    out << GetCount();
    for (std::string const& text : m_Strings)
        out << text;
}

void CArrayOfWString::Load(CBinaryInput& in)
{
    Clear();
    unsigned int count = 0;
    in >> count;
    uint64_t const left = InputBytesLeft(in);
    if (count > left)
        throw std::length_error("too many strings");
    m_Strings.resize(count);
    for (std::string& text : m_Strings)
        in >> text;
}

bool CArrayOfWString::MatchesElementInArray(std::string const& name) const
{
    // The elements are the patterns and name is the text; the first hit ends the search, and an
    // empty array matches nothing.
    for (std::string const& pattern : m_Strings) {
        if (OPCMatchPattern(name, pattern, false) == OPCMatchMatches)
            return true;
    }
    return false;
}

bool CArrayOfWString::ExtractElementsMatchingPrefix(std::string const& prefix, CArrayOfWString const& source)
{
    // Copy first: the source may be this array.
    std::vector<std::string> const elements = source.m_Strings;
    Clear();
    if (elements.empty())
        return true;

    size_t const prefixLength = prefix.size();
    for (std::string const& element : elements) {
        if (strncasecmp(element.c_str(), prefix.c_str(), prefixLength) != 0)
            continue;
        // With the prefix "Plant.Line" (10 characters), "plant.line.Speed" keeps what starts at
        // index 11, "Speed", while "PLANT.LINE" becomes an empty string that still counts as a
        // match.
        if (strcasecmp(element.c_str(), prefix.c_str()) == 0)
            m_Strings.emplace_back();
        else
            m_Strings.emplace_back(element.size() > prefixLength + 1 ? element.substr(prefixLength + 1) : "");
    }
    return !m_Strings.empty();
}

void CArrayOfWString::PrintArray(CTextOutput& out) const
{
    out.Print("[");
    for (size_t i = 0; i < m_Strings.size(); ++i)
        out.Print(i == 0 ? "'%s'" : " '%s'", m_Strings[i].c_str());
    out.Print("]");
}
