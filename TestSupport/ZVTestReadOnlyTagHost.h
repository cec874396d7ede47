#pragma once

// A read-only tag host of a few tags for code that reads tags by name
// (compiled expressions, logic): each tag is a value at the start of its own
// data block and resolves to a Tag-area pointer at the offset it was added
// with. Pointers are dereferenced by their offset alone, whatever their area
// or frame, so that a caller's own pointer checks are what a test sees. Value,
// quality and status reads leave the output as it was; writes are refused.
#include "ClientTagPropertyHost.h"
#include "MemoryRef.h"
#include "PointerValue.h"
#include "TagDataMemoryBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZVTestReadOnlyTagHost : public ClientTagPropertyHost {
public:
    // Adds the tag `name` of type `type`, `size` bytes long (for a STRING
    // the two length bytes included), at the pointer offset `offset`; its
    // block, zeroed, for the test to fill.
    CTagDataMemoryBlock& AddTag(std::string const& name, uint32_t offset, ElementaryType type, unsigned size)
    {
        m_Tags.push_back(Tag{name, offset, type, size, std::make_unique<CTagDataMemoryBlock>(size)});
        return *m_Tags.back().m_pBlock;
    }

    bool FindClientTagPropertyLocation(std::string const& name, ClientTagPropertyLocation*, PointerValue* pointer,
                                       DirectlyLocatedType* type) const override
    {
        for (Tag const& tag : m_Tags) {
            if (tag.m_Name == name) {
                *pointer = PointerValue{PointerValue::Tag, 0, tag.m_Offset};
                type->SetTypeInfo(false, tag.m_Type, ET_UNDEFINED, tag.m_Size, true);
                return true;
            }
        }
        return false;
    }
    bool DeReferenceDirectlyLocatedAddress(PointerValue const* pointer, CMemoryRef& out) const override
    {
        for (Tag const& tag : m_Tags) {
            if (tag.m_Offset == pointer->m_Offset) {
                out = CMemoryRef(static_cast<CVMMemoryInterface const*>(tag.m_pBlock.get()), pointer->m_Frame);
                return true;
            }
        }
        return false;
    }
    void GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const*, DirectlyLocatedType const&,
                                             CValueQualityStatus&) const override
    {
    }
    bool WriteValueToClientTagPropertyLocation(CClientAccessContext const&, ClientTagPropertyLocation const*,
                                               CValue const&, CErrorLog&) const override
    {
        return false;
    }

private:
    struct Tag {
        std::string m_Name;
        uint32_t m_Offset;
        ElementaryType m_Type;
        unsigned m_Size;
        std::unique_ptr<CTagDataMemoryBlock> m_pBlock;
    };
    std::vector<Tag> m_Tags;
};
