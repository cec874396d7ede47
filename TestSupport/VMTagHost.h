#pragma once

// A host's tags for tests: each tag has an absolute name, an id, a type for
// the compiler and a memory interface (not owned) where its data starts at a
// base offset. The compiler finds tags by name; the virtual machine resolves
// a Tag pointer {area 4, byte offset, id} to memory + base + byte offset,
// refusing unknown ids and accesses past the end of the memory.
#include <string>
#include <vector>

#include "DirectlyLocatedVariables.h"
#include "MemoryRef.h"
#include "VMMemoryInterface.h"

class VMTagHost : public CDirectlyLocatedVariables {
public:
    struct Tag {
        std::string m_Name;
        unsigned m_Id;
        DirectlyLocatedType m_Type;
        CVMMemoryInterface const* m_pMemory;
        unsigned m_BaseOffset;
    };

    // Adds a tag; the memory must outlive the host.
    VMTagHost& AddTag(unsigned id, CVMMemoryInterface const* memory, unsigned baseOffset = 0,
                      std::string name = std::string(), DirectlyLocatedType type = DirectlyLocatedType())
    {
        m_Tags.push_back({std::move(name), id, type, memory, baseOffset});
        return *this;
    }

    unsigned FindLocatedVariableAddress(std::string const& absoluteTagName, PointerValue& address,
                                        DirectlyLocatedType& type) override
    {
        m_Lookups.push_back(absoluteTagName);
        for (Tag const& tag : m_Tags) {
            if (!tag.m_Name.empty() && tag.m_Name == absoluteTagName) {
                address = PointerValue{4, 0, tag.m_Id};
                type = tag.m_Type;
                return 1;
            }
        }
        return 0;
    }

    bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned size,
                                                   CMemoryRef& out) const override
    {
        m_LastSize = size;
        for (Tag const& tag : m_Tags) {
            if (tag.m_Id != address->m_Offset || tag.m_pMemory == nullptr)
                continue;
            unsigned const at = tag.m_BaseOffset + address->m_Frame;
            if (!tag.m_pMemory->IsDataWithinBlock(at, size))
                return false;
            out = CMemoryRef(tag.m_pMemory, at);
            return true;
        }
        return false;
    }

    std::vector<Tag> m_Tags;
    std::vector<std::string> m_Lookups;   // every name the compiler asked for, in order
    mutable unsigned m_LastSize = 0;      // the size of the last run-time lookup
};
