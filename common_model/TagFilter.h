#pragma once

// A client's browse filter: a name pattern (one dotted segment per tree
// level), tag features a tag must have, a field type and access rights a
// field must have. The server reads it from browse requests and applies it
// level by level with ExtractSubFilter.
#include "CommonModelExport.h"
#include "TagFieldType.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagFilter {
public:
    // Link version from which the record carries the required features.
    static constexpr unsigned short RequiredFeaturesVersion = 10;
    // Code points a reader accepts for the pattern.
    static constexpr unsigned MaxPatternLength = 254;
    // The record format byte.
    static constexpr uint8_t RecordFormat = 1;

    CTagFilter() = default;
    CTagFilter(std::string const& pattern, bool exact) : m_Pattern(pattern), m_Exact(exact) {}
    CTagFilter(std::string const& pattern, bool exact, uint32_t requiredFeatures)
        : m_Pattern(pattern), m_Exact(exact), m_RequiredFeatures(requiredFeatures) {}
    CTagFilter(std::string const& pattern, bool exact, CTagFieldType const& fieldType, uint8_t accessRights)
        : m_Pattern(pattern), m_Exact(exact), m_FieldType(fieldType), m_AccessRights(accessRights) {}

    std::string const& GetPattern() const { return m_Pattern; }
    bool IsExact() const { return m_Exact; }
    uint32_t GetRequiredFeatures() const { return m_RequiredFeatures; }
    CTagFieldType const& GetFieldType() const { return m_FieldType; }
    uint8_t GetAccessRights() const { return m_AccessRights; }

    // u8 format 1, pattern, exact, field type, access rights and from version
    // 10 the required features.
    void SaveFilter(unsigned short version, CBinaryOutput& out) const;
    // Below version 10 the required features keep their value.
    void LoadFilter(unsigned short version, CBinaryInput& in);

    // Every field but the pattern, which is cleared.
    void CopyFilterExcludingFilterString(CTagFilter const& other);
    // Makes this the filter for the level below childName; true when
    // childName passes the parent's first level.
    bool ExtractSubFilter(std::string const& childName, CTagFilter const& parent);

    // An empty pattern passes every name; a malformed pattern none.
    bool StringMatchesFilter(std::string const& name) const;
    bool TagMatchesFilter(std::string const& name, unsigned features) const;
    bool FieldMatchesFilter(std::string const& name, CTagFieldType const& type, unsigned char rights) const;

    // The settings that apply, separated by ", ", or "None".
    void ToText(CTextOutput& out) const;

private:
    std::string m_Pattern;
    bool m_Exact = false;
    uint32_t m_RequiredFeatures = 0;
    CTagFieldType m_FieldType;
    uint8_t m_AccessRights = 0;
};
