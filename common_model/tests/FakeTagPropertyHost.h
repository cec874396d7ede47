#pragma once

// A tag database of a few tags for the live-data tests: names resolve to a
// location holding the tag's handle, reads give the table's value, and the
// lookups and writes are counted.
#include "ClientTagPropertyHost.h"
#include "ClientTagPropertyLocation.h"
#include "ValueQualityStatus.h"

#include <map>
#include <string>

class FakeTagPropertyHost : public ClientTagPropertyHost {
public:
    // Adds or replaces a tag with a good value.
    void SetValue(std::string const& name, CValue const& value, uint16_t quality = 192)
    {
        Tag& tag = Find(name);
        tag.m_VQS.m_Status = CValueQualityStatus::StatusValid;
        tag.m_VQS.m_Value = value;
        tag.m_VQS.m_Quality = quality;
    }
    // A tag that reads with a non-zero status (and the value it still holds).
    void SetStatus(std::string const& name, uint8_t status, CValue const& value = CValue())
    {
        Tag& tag = Find(name);
        tag.m_VQS.m_Status = status;
        tag.m_VQS.m_Value = value;
    }
    void Remove(std::string const& name) { m_Tags.erase(name); }

    bool FindClientTagPropertyLocation(std::string const& name, ClientTagPropertyLocation* location,
                                       PointerValue* pointer, DirectlyLocatedType* type) const override
    {
        ++m_Lookups;
        auto found = m_Tags.find(name);
        if (found == m_Tags.end())
            return false;
        location->m_Kind = ClientTagPropertyLocation::KindData;
        location->m_Tag = found->second.m_Handle;
        pointer->m_Area = PointerValue::Tag;
        pointer->m_Frame = 0;
        pointer->m_Offset = found->second.m_Handle;
        type->m_Type = ET_LREAL;
        return true;
    }
    bool DeReferenceDirectlyLocatedAddress(PointerValue const*, CMemoryRef&) const override { return false; }
    void GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const* location, DirectlyLocatedType const&,
                                             CValueQualityStatus& out) const override
    {
        for (auto const& entry : m_Tags) {
            if (entry.second.m_Handle == location->m_Tag) {
                out = entry.second.m_VQS;
                return;
            }
        }
        out.m_Status = 2;   // the tag went away after it was located
    }
    bool WriteValueToClientTagPropertyLocation(CClientAccessContext const&, ClientTagPropertyLocation const* location,
                                               CValue const&, CErrorLog&) const override
    {
        ++m_Writes;
        return location->m_Tag != 0;
    }

    mutable unsigned m_Lookups = 0;
    mutable unsigned m_Writes = 0;

private:
    struct Tag {
        uint32_t m_Handle = 0;
        CValueQualityStatus m_VQS;
    };
    Tag& Find(std::string const& name)
    {
        Tag& tag = m_Tags[name];
        if (tag.m_Handle == 0)
            tag.m_Handle = ++m_LastHandle;
        return tag;
    }

    std::map<std::string, Tag> m_Tags;
    uint32_t m_LastHandle = 0;
};
