/*
 * Saves, loads and prints a tag type name with feature flags; saving and loading test the same
 * version limit, which keeps their fields in step.
 */
#include "ZVTagReferenceFilter.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

void CZVTagReferenceFilter::SaveFilter(unsigned short version, CBinaryOutput& out) const
{
    out << m_TagTypeName;
    if (version >= FeatureFlagsVersion)
        out << m_FeatureFlags;
}

void CZVTagReferenceFilter::LoadFilter(unsigned short version, CBinaryInput& in)
{
    in.ReadWString(MaxTypeNameLength, m_TagTypeName);
    // A version 10 record ends after the name, so no flags may be read.
    if (version >= FeatureFlagsVersion)
        in >> m_FeatureFlags;
}

void CZVTagReferenceFilter::PrintFilter(CTextOutput& out) const
{
    out.Print(":%s, FeatureFlags %u", m_TagTypeName.c_str(), m_FeatureFlags);
}
