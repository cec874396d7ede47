#pragma once

// The tag-reference table of a logic host: resolves the tag references of
// the host's source (%'Plant.Tank.Level') through the tag database's
// property host, and lets the virtual machine read the tags it resolved.
//
// Compiling fills the table's compiled state: the tag blocks the source
// named. The machine reaches only those, so a pointer into another tag that
// the code made up reads nothing. A host with no property host (a tag made
// outside a tag database) resolves no reference.
//
// Lookups run while the caller holds the configuration lock (the tag's task
// callbacks and the database's changes of the tag do).
#include "DirectlyLocatedVariables.h"
#include "DriverCoreExport.h"

#include <cstdint>
#include <set>
#include <string>

class ClientTagPropertyHost;

class DRIVER_CORE_API TagDirectlyLocatedVariables final : public CDirectlyLocatedVariables {
public:
    explicit TagDirectlyLocatedVariables(ClientTagPropertyHost const* host) : m_pHost(host) {}

    // 1 when the name resolves to a readable tag property (address and type
    // filled), 0 otherwise.
    unsigned FindLocatedVariableAddress(std::string const& absoluteTagName, PointerValue& address,
                                        DirectlyLocatedType& type) override;
    // Only Tag-area addresses of a block the last compile resolved.
    bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned size,
                                                   CMemoryRef& out) const override;
    // Forgets what the last compile resolved; call before each compile.
    void ClearCompiledState() { m_Blocks.clear(); }

    bool HasPropertyHost() const { return m_pHost != nullptr; }

private:
    ClientTagPropertyHost const* m_pHost;
    // The 32-bit part of each resolved address: the tag and which block.
    std::set<uint32_t> m_Blocks;
};
