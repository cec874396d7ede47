#pragma once

// A plain tag or property reference inside a subscribed name, with where the
// tag database located it.
#include "ClientTagPropertyLocation.h"
#include "IndirectProperty.h"

class COMMON_MODEL_API IndirectPropertyTagRef : public IndirectProperty {
public:
    explicit IndirectPropertyTagRef(std::string const& reference);
    ~IndirectPropertyTagRef() override;

    std::string const& GetReference() const { return m_Reference; }
    ClientTagPropertyLocation const& GetLocation() const { return m_Location; }

    // The host's lookup of the reference text fills location, pointer, type.
    bool FindIndirectPropertyLocation(ClientTagPropertyHost const* host) override;
    // False while not located.
    bool GetDirectlyLocatedAddress(PointerValue& out) const override;
    void GetDirectlyLocatedType(DirectlyLocatedType& out) const override;
    void GetIndirectPropertyVQS(ClientTagPropertyHost const* host, CValueQualityStatus& out) const override;
    // Whatever the host answers.
    bool WriteIndirectProperty(CClientAccessContext const& who, ClientTagPropertyHost const* host,
                               CValue const& value, CErrorLog& log) const override;
    // "TagRef '<text>' (<location>)" and a line end.
    void DumpIndirectProperty(CTextOutput& out) const override;

private:
    std::string m_Reference;
    ClientTagPropertyLocation m_Location;
    PointerValue m_Pointer{};
    DirectlyLocatedType m_Type;
};
