#pragma once

// A subscribed property name, parsed: a plain tag or property reference, or
// an expression whose bracketed parts are read and spliced into the name at
// every read ("Plant.<Line1.SelectedTank>.Level").
#include "CommonModelExport.h"
#include "DirectlyLocatedVariables.h"

#include <string>

class CClientAccessContext;
class CErrorLog;
class CTextOutput;
class CValue;
class CValueQualityStatus;
class ClientTagPropertyHost;

class COMMON_MODEL_API IndirectProperty {
public:
    // Brackets nested deeper than this are not parsed: their inner text is
    // kept as one text part, so no name can exhaust the stack.
    static constexpr unsigned MaxNestingDepth = 32;

    // A tag reference for a text without '<', else an expression of texts,
    // references and nested expressions. The caller owns the result.
    static IndirectProperty* ParseNewIndirectProperty(std::string const& text);

    virtual ~IndirectProperty();

    // Resolves the references against the host; true when all resolved.
    virtual bool FindIndirectPropertyLocation(ClientTagPropertyHost const* host) = 0;
    // False: the property has no fixed address.
    virtual bool GetDirectlyLocatedAddress(PointerValue& out) const;
    // A generic read-only STRING.
    virtual void GetDirectlyLocatedType(DirectlyLocatedType& out) const;
    virtual void GetIndirectPropertyVQS(ClientTagPropertyHost const* host, CValueQualityStatus& out) const = 0;
    // Logs message 1102 and fails.
    virtual bool WriteIndirectProperty(CClientAccessContext const& who, ClientTagPropertyHost const* host,
                                       CValue const& value, CErrorLog& log) const;
    virtual void DumpIndirectProperty(CTextOutput& out) const = 0;

protected:
    IndirectProperty() = default;
    IndirectProperty(IndirectProperty const&) = default;
    IndirectProperty& operator=(IndirectProperty const&) = default;

private:
    // The text at bracket nesting depth (0 outside any bracket).
    static IndirectProperty* Parse(std::string const& text, unsigned depth);
};
