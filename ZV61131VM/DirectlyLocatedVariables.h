#pragma once

// The interface through which a host exposes tag data to logic code as
// directly located variables, and the type description it returns with a
// tag address.
#include <string>

#include "ElementaryType.h"
#include "PointerValue.h"
#include "ZV61131VMExport.h"

class CClientAccessContext;
class CErrorLog;
class CMemoryRef;
class CValue;

// The type of a directly located variable as the host describes it.
struct ZV61131VM_API DirectlyLocatedType {
    // {false, Undefined, Undefined, 1, true}.
    DirectlyLocatedType() = default;

    // A read-only string of the generic length: {false, stringType, 0, 254, true}.
    void SetGenericReadOnlyString(ElementaryType stringType);
    // hostFlag is kept as given. A POINTER to STRING or WSTRING becomes that
    // string type with length 254 (reference flag set); any other POINTER keeps
    // type and element type with length 1. STRING: length = size - 2; WSTRING:
    // length = size / 2 - 2; any other type: length 1.
    void SetTypeInfo(bool hostFlag, ElementaryType type, ElementaryType elementType, unsigned sizeOrCount,
                     bool referenceFlag);

    bool m_HostFlag = false;                       // for the host; nobody else reads it
    ElementaryType m_Type = ET_UNDEFINED;
    ElementaryType m_ElementType = ET_UNDEFINED;   // target of a POINTER, element of a COMPOSITE
    uint32_t m_Length = 1;                         // maximum string length, or 1
    bool m_Reference = true;                       // stored by the compiler with the tag reference
};

class ZV61131VM_API CDirectlyLocatedVariables {
public:
    virtual ~CDirectlyLocatedVariables() = default;

    // For the compiler: the Tag-area pointer and type of an absolute tag name;
    // 1 when found, anything else when not.
    virtual unsigned FindLocatedVariableAddress(std::string const& absoluteTagName, PointerValue& address,
                                                DirectlyLocatedType& type) = 0;
    // For the virtual machine: out = a reference into the host's memory
    // interface where the tag data for address begins, for an access of size
    // bytes. False for an unknown address.
    virtual bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned size,
                                                           CMemoryRef& out) const = 0;
    // Shortcuts the machine tries first for a load or a store through a
    // Tag-area address, for hosts that can do it without a memory reference.
    // True: done (out set; or status 0 stored, 2 refused and logged). False:
    // nothing was touched, and the machine goes the way of
    // DeReferenceDirectlyLocatedVariableAddress, which reports any refusal.
    // The defaults take nothing.
    virtual bool LoadLocatedValue(PointerValue const& address, ElementaryType type, unsigned size,
                                  CValue& out) const;
    virtual bool StoreLocatedValue(CClientAccessContext const& who, PointerValue const& address, unsigned size,
                                   CValue const& value, CErrorLog& log, unsigned& status) const;
    // When DeReferenceDirectlyLocatedVariableAddress refused a Tag-area
    // address: logs why, as the host words it (a tag that is gone), and
    // answers true; false (nothing logged) leaves the machine's own message.
    // The default tells nothing.
    virtual bool LogRefusedAddress(PointerValue const& address, CErrorLog& log) const;

protected:
    CDirectlyLocatedVariables() = default;
    CDirectlyLocatedVariables(CDirectlyLocatedVariables const&) = default;
    CDirectlyLocatedVariables& operator=(CDirectlyLocatedVariables const&) = default;
};
