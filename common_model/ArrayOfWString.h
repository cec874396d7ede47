#pragma once

// A counted array of UTF-8 strings: a list of name patterns (does a name match
// any of them) and a list of dotted names that can be narrowed to the part
// below a prefix.
#include "CommonModelExport.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CArrayOfWString {
public:
    CArrayOfWString() = default;
    ~CArrayOfWString() = default;
    CArrayOfWString(CArrayOfWString const& other) = default;
    CArrayOfWString& operator=(CArrayOfWString const& other) = default;

    void Clear();
    // Replaces the contents with copies of the first `count` texts (a null
    // text is taken as empty).
    void SetArray(unsigned int count, char const* const* texts);

    bool IsNotEmpty() const { return !m_Strings.empty(); }
    unsigned int GetCount() const { return static_cast<unsigned int>(m_Strings.size()); }
    std::string const& GetAt(unsigned int index) const { return m_Strings.at(index); }

    // u32 count, then the strings.
    void Save(CBinaryOutput& out) const;
    // Clears, then reads the count and the strings. A count larger than the
    // bytes left in the stream (each string takes at least one) throws
    // std::length_error("too many strings") before anything is allocated.
    void Load(CBinaryInput& in);

    // True when `name` fully matches at least one element taken as an OPC
    // pattern, ignoring letter case.
    bool MatchesElementInArray(std::string const& name) const;

    // Makes this array the part below `prefix` of every element of `source`
    // that begins with it (ignoring case): the prefix and the one character
    // after it are dropped, and an element equal to the prefix becomes empty.
    // True when anything matched, or when `source` is empty.
    bool ExtractElementsMatchingPrefix(std::string const& prefix, CArrayOfWString const& source);

    // "['a' 'b']"; "[]" when empty.
    void PrintArray(CTextOutput& out) const;

private:
    std::vector<std::string> m_Strings;
};
