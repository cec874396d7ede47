#pragma once

// Which tags a reference may point to: a tag type (empty: any) and feature
// bits the tag's type must have.
#include "CommonModelExport.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CZVTagReferenceFilter {
public:
    // Link version from which the filter carries its feature flags.
    static constexpr unsigned short FeatureFlagsVersion = 11;
    // Code points a reader accepts for the type name.
    static constexpr unsigned MaxTypeNameLength = 32;

    CZVTagReferenceFilter() = default;
    CZVTagReferenceFilter(std::string const& tagTypeName, uint32_t featureFlags)
        : m_TagTypeName(tagTypeName), m_FeatureFlags(featureFlags) {}
    CZVTagReferenceFilter(CZVTagReferenceFilter const&) = default;
    CZVTagReferenceFilter& operator=(CZVTagReferenceFilter const&) = default;

    std::string const& GetTagTypeName() const { return m_TagTypeName; }
    uint32_t GetFeatureFlags() const { return m_FeatureFlags; }

    void SaveFilter(unsigned short version, CBinaryOutput& out) const;
    // Below version 11 the flags keep their value.
    void LoadFilter(unsigned short version, CBinaryInput& in);
    // ":<type>, FeatureFlags <flags>".
    void PrintFilter(CTextOutput& out) const;

private:
    std::string m_TagTypeName;
    uint32_t m_FeatureFlags = 0;
};
