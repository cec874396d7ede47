/*
 * Loads the types of an image and owns them by name. References are resolved only after the last
 * entry is read, because a record may name a type that comes later. They then point into this map,
 * so the list must outlive their use.
 */
#include "DebugTypeList.h"

#include "BinaryInput.h"
#include "DebugType.h"
#include "InputBytesLeft.h"

CDebugTypeList::~CDebugTypeList()
{
    for (auto& entry : m_Types)
        delete entry.second;
}

bool CDebugTypeList::Load(CBinaryInput& in, unsigned short version)
{
    if (in.IsEOF())
        return false;
    unsigned count = 0;
    in >> count;
    // A name takes at least one byte and a type record five.
    RequireInputBytes(in, uint64_t{count} * 6);
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        in >> name;
        bool unknownKind = false;
        CDebugType* type = CDebugType::LoadNewType(in, version, unknownKind);
        if (type == nullptr) {
            if (unknownKind)
                continue;
            return false;
        }
        // The first entry of a name stays; a later duplicate has no owner and is deleted here.
        if (!m_Types.emplace(std::move(name), type).second)
            delete type;
    }
    ResolveTypeNames();
    return true;
}

void CDebugTypeList::ResolveTypeNames()
{
    for (auto& entry : m_Types)
        entry.second->ResolveTypeNames(*this);
}

CDebugType const* CDebugTypeList::FindType(std::string const& name) const
{
    auto found = m_Types.find(name);
    return found == m_Types.end() ? nullptr : found->second;
}
