#pragma once

// The values of an agent's objects by OID, in OID order: what the last scan
// (or write) gave each object, with its quality and, for an object in
// error, the SNMP error code and its detail.
#include "DEREncodedOID.h"
#include "SnmpValueCodec.h"
#include "Value.h"

#include <cstdint>
#include <cstring>
#include <map>

class CSnmpError;

class CSnmpValueMap {
public:
    static constexpr uint16_t GoodQuality = 192;
    static constexpr uint16_t WaitingQuality = 32;
    static constexpr uint16_t ErrorQuality = 4;

    struct TagValue {
        CValue m_Value;
        uint16_t m_Quality = GoodQuality;
        uint8_t m_ErrorCode = 0;
        uint8_t m_ErrorSubCode = 0;
        // The type of the object's value as the agent last sent it: writes
        // go out as this type.
        SnmpValueCodec::WireType m_WireType;

        // Quality 4 with the error's code and detail.
        void SetError(CSnmpError const& error);
        // Quality 192, no error.
        void SetValue(CValue const& value);
    };
    // DEREncodedOID's order (the shorter content first, equal lengths by
    // their bytes), compared here rather than through the library's call:
    // polls look up every object by OID.
    struct OIDOrder {
        bool operator()(DEREncodedOID const& a, DEREncodedOID const& b) const
        {
            if (a.GetLength() != b.GetLength())
                return a.GetLength() < b.GetLength();
            return std::memcmp(a.GetData(), b.GetData(), a.GetLength()) < 0;
        }
    };
    using Map = std::map<DEREncodedOID, TagValue, OIDOrder>;

    // The entry of the OID, made (quality 192, no error) when missing. OIDs
    // added in ascending order go to the end without a search.
    TagValue& Add(DEREncodedOID const& oid);
    // Null when the map has no entry for the OID.
    TagValue* Find(DEREncodedOID const& oid);
    TagValue const* Find(DEREncodedOID const& oid) const;

    bool IsEmpty() const { return m_Values.empty(); }
    size_t GetCount() const { return m_Values.size(); }
    Map& GetValues() { return m_Values; }
    Map const& GetValues() const { return m_Values; }
    void Swap(CSnmpValueMap& other) { m_Values.swap(other.m_Values); }
    // Gives each entry whose type is unknown (its object not read in this
    // scan) the type the entry of the same OID has in other.
    void KeepWireTypes(CSnmpValueMap const& other);

private:
    Map m_Values;
};
