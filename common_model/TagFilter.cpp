/*
 * Stores, transfers and applies a browse filter. For a tree walk, ExtractSubFilter tests one level
 * against the first dotted segment of the parent's pattern and leaves the rest in this filter for
 * the next level down. The match methods test the cheaper bit masks and types before the name. A
 * criterion left at its default (empty pattern, zero mask, undefined type) does not restrict
 * anything.
 */
#include "TagFilter.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OPCMatchPattern.h"
#include "TextOutput.h"

namespace {

bool Matches(std::string const& name, std::string const& pattern, bool exact)
{
    // Any result other than a match counts as a failure, including the one for a malformed
    // pattern.
    return OPCMatchPattern(name, pattern, exact) == OPCMatchMatches;
}

} // namespace

void CTagFilter::SaveFilter(unsigned short version, CBinaryOutput& out) const
{
    out << RecordFormat << m_Pattern << m_Exact;
    m_FieldType.SaveFieldType(out);
    out << m_AccessRights;
    if (version >= RequiredFeaturesVersion)
        out << m_RequiredFeatures;
}

void CTagFilter::LoadFilter(unsigned short version, CBinaryInput& in)
{
    unsigned char format = 0;
    in >> format;
    in.ReadWString(MaxPatternLength, m_Pattern);
    in >> m_Exact;
    m_FieldType.LoadFieldType(in);
    in >> m_AccessRights;
    if (version >= RequiredFeaturesVersion)
        in >> m_RequiredFeatures;
}

void CTagFilter::CopyFilterExcludingFilterString(CTagFilter const& other)
{
    m_Pattern.clear();
    m_Exact = other.m_Exact;
    m_RequiredFeatures = other.m_RequiredFeatures;
    m_FieldType = other.m_FieldType;
    m_AccessRights = other.m_AccessRights;
}

// With the parent pattern "Plant.Pump", child "Plant" passes and this filter keeps "Pump". The
// parent must be another object, because the copy clears this pattern before the parent's is read.
// On false the other criteria are already copied and the pattern is empty.
bool CTagFilter::ExtractSubFilter(std::string const& childName, CTagFilter const& parent)
{
    CopyFilterExcludingFilterString(parent);
    std::string const& pattern = parent.m_Pattern;
    if (pattern.empty())
        return true;
    // Without a dot this is the last segment; the pattern stays empty, so every name below a
    // matching child passes.
    size_t const dot = pattern.find('.');
    if (dot == std::string::npos)
        return Matches(childName, pattern, m_Exact);
    if (!Matches(childName, pattern.substr(0, dot), m_Exact))
        return false;
    m_Pattern = pattern.substr(dot + 1);
    return true;
}

bool CTagFilter::StringMatchesFilter(std::string const& name) const
{
    return m_Pattern.empty() || Matches(name, m_Pattern, m_Exact);
}

bool CTagFilter::TagMatchesFilter(std::string const& name, unsigned features) const
{
    // All required bits must be present: required 6 against features 2 leaves 2, so the tag fails.
    if ((features & m_RequiredFeatures) != m_RequiredFeatures)
        return false;
    return StringMatchesFilter(name);
}

bool CTagFilter::FieldMatchesFilter(std::string const& name, CTagFieldType const& type, unsigned char rights) const
{
    if (m_AccessRights != 0 && (rights & m_AccessRights) != m_AccessRights)
        return false;
    // An undefined raw type means that no type was asked for. Otherwise equivalence is enough, so
    // the type codes may differ.
    if (m_FieldType.GetRawFieldType() != ET_UNDEFINED && !m_FieldType.IsEquivalentTo(type))
        return false;
    return StringMatchesFilter(name);
}

void CTagFilter::ToText(CTextOutput& out) const
{
    // Also records whether something was printed: it stays empty until the first criterion is
    // written.
    char const* separator = "";
    if (!m_Pattern.empty()) {
        out.Print(m_Exact ? "Name exactly matches '%s'" : "Name matches '%s'", m_Pattern.c_str());
        separator = ", ";
    }
    if (m_RequiredFeatures != 0) {
        out.Print("%sRequiredTagFeatures = 0x%X", separator, m_RequiredFeatures);
        separator = ", ";
    }
    if (m_FieldType.GetRawFieldType() != ET_UNDEFINED) {
        char type[CTagFieldType::TextSize];
        out.Print("%sType = %s", separator, m_FieldType.ToText(type));
        separator = ", ";
    }
    if (m_AccessRights != 0) {
        out.Print("%sAccessRights = %d", separator, m_AccessRights);
        separator = ", ";
    }
    // The exact flag alone does not count as a criterion, so with an empty pattern it still prints
    // "None".
    if (*separator == '\0')
        out.Print("None");
}
