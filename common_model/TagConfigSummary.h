#pragma once

// The short configuration summary of one tag that travels in the tag menu:
// name, feature flags, the field that carries its value, its scale and the
// interval of a temporary trend.
#include "CommonModelExport.h"
#include "TagFieldType.h"
#include "TagScale.h"
#include "ZVTimeInterval.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CTagConfigSummary {
public:
    // Link version from which the record carries the trend interval.
    static constexpr unsigned short TrendIntervalVersion = 38;
    // Feature bit of a folder.
    static constexpr uint32_t FeatureFolder = 2;

    CTagConfigSummary() = default;

    // Everything but the full tag name back to its default.
    void Reset();
    void SetFullTagName(std::string const& name) { m_FullTagName = name; }
    // Adds bits to the feature flags.
    void SetFeatureFlag(uint32_t bits) { m_FeatureFlags |= bits; }
    void SetCanonicalField(std::string const& name, ElementaryType fieldType, ElementaryType elementType);
    void SetTemporaryTrendTimeIntervalMS(long long ms);
    CTagScale& GetScale() { return m_Scale; }
    bool IsFolder() const { return (m_FeatureFlags & FeatureFolder) != 0; }

    std::string const& GetFullTagName() const { return m_FullTagName; }
    uint32_t GetFeatureFlags() const { return m_FeatureFlags; }
    std::string const& GetCanonicalFieldName() const { return m_CanonicalFieldName; }
    CTagFieldType const& GetCanonicalFieldType() const { return m_CanonicalFieldType; }
    CTagScale const& GetScale() const { return m_Scale; }
    CZVTimeInterval GetTemporaryTrendTimeInterval() const { return m_TrendInterval; }

    // Name, u32 flags, field name, field type, scale and, from version 38,
    // the trend interval.
    void SaveConfigSummary(unsigned short version, CBinaryOutput& out) const;
    // Below version 38 the interval keeps its value.
    void LoadConfigSummary(unsigned short version, CBinaryInput& in);

private:
    std::string m_FullTagName;
    uint32_t m_FeatureFlags = 0;
    std::string m_CanonicalFieldName;
    CTagFieldType m_CanonicalFieldType;
    CTagScale m_Scale;
    CZVTimeInterval m_TrendInterval{CZVTimeInterval::Hour};
};
