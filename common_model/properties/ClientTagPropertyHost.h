#pragma once

// What the tag database offers the live-data records: resolving a tag or
// property name to a location, and reading and writing the value there.
#include "DirectlyLocatedVariables.h"

class CClientAccessContext;
class CErrorLog;
class CMemoryRef;
class CValue;
class CValueQualityStatus;
class ClientTagPropertyLocation;
struct PointerValue;

class ClientTagPropertyHost {
public:
    // True when the name resolves, filling the three outputs.
    virtual bool FindClientTagPropertyLocation(std::string const& name, ClientTagPropertyLocation* location,
                                               PointerValue* pointer, DirectlyLocatedType* type) const = 0;
    virtual bool DeReferenceDirectlyLocatedAddress(PointerValue const* pointer, CMemoryRef& out) const = 0;
    // The current value, quality and status at the location.
    virtual void GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const* location,
                                                     DirectlyLocatedType const& type,
                                                     CValueQualityStatus& out) const = 0;
    // Writes on behalf of a client; false (with a message in log) when refused.
    virtual bool WriteValueToClientTagPropertyLocation(CClientAccessContext const& who,
                                                       ClientTagPropertyLocation const* location,
                                                       CValue const& value, CErrorLog& log) const = 0;

protected:
    ClientTagPropertyHost() = default;
    ClientTagPropertyHost(ClientTagPropertyHost const&) = default;
    ClientTagPropertyHost& operator=(ClientTagPropertyHost const&) = default;
    // Hosts are never deleted through this interface.
    ~ClientTagPropertyHost() = default;
};
