/*
 * Keeps one entry per OID in an ordered map; setting a value or an error replaces quality and both
 * codes together but leaves the entry's wire type alone.
 */
#include "SnmpValueMap.h"

#include "SnmpError.h"

void CSnmpValueMap::TagValue::SetError(CSnmpError const& error)
{
    // The previous m_Value stays in place, so only the quality tells that it is stale.
    m_Quality = ErrorQuality;
    m_ErrorCode = static_cast<uint8_t>(error.GetErrorCode());
    m_ErrorSubCode = error.GetSubCode();
}

void CSnmpValueMap::TagValue::SetValue(CValue const& value)
{
    m_Value = value;
    m_Quality = GoodQuality;
    m_ErrorCode = 0;
    m_ErrorSubCode = 0;
}

CSnmpValueMap::TagValue& CSnmpValueMap::Add(DEREncodedOID const& oid)
{
    // Only an OID strictly above the last key is sure to be new; an equal or lower one goes to
    // operator[], which returns an existing entry unchanged.
    if (m_Values.empty() || m_Values.key_comp()(m_Values.rbegin()->first, oid))
        return m_Values.emplace_hint(m_Values.end(), oid, TagValue())->second;
    return m_Values[oid];
}

void CSnmpValueMap::KeepWireTypes(CSnmpValueMap const& other)
{
    for (auto& [oid, entry] : m_Values) {
        if (entry.m_WireType.IsKnown())
            continue;
        // An OID missing from other, or unknown there too, stays unknown.
        if (TagValue const* before = other.Find(oid))
            entry.m_WireType = before->m_WireType;
    }
}

CSnmpValueMap::TagValue* CSnmpValueMap::Find(DEREncodedOID const& oid)
{
    auto const found = m_Values.find(oid);
    return found == m_Values.end() ? nullptr : &found->second;
}

CSnmpValueMap::TagValue const* CSnmpValueMap::Find(DEREncodedOID const& oid) const
{
    auto const found = m_Values.find(oid);
    return found == m_Values.end() ? nullptr : &found->second;
}
