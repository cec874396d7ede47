/*
 * Ties one reference text to the place the host finds for it. FindIndirectPropertyLocation fills
 * location, pointer and type in one lookup and has to be called first. Later reads, writes and
 * address queries use these stored results without looking the text up again.
 */
#include "IndirectPropertyTagRef.h"

#include "ClientTagPropertyHost.h"
#include "TextOutput.h"

IndirectPropertyTagRef::IndirectPropertyTagRef(std::string const& reference) : m_Reference(reference) {}

IndirectPropertyTagRef::~IndirectPropertyTagRef() = default;

bool IndirectPropertyTagRef::FindIndirectPropertyLocation(ClientTagPropertyHost const* host)
{
    return host->FindClientTagPropertyLocation(m_Reference, &m_Location, &m_Pointer, &m_Type);
}

bool IndirectPropertyTagRef::GetDirectlyLocatedAddress(PointerValue& out) const
{
    // The output is assigned only for an area other than Null; on false the caller's value stays
    // as it was.
    if (m_Pointer.m_Area == PointerValue::Null)
        return false;
    out = m_Pointer;
    return true;
}

void IndirectPropertyTagRef::GetDirectlyLocatedType(DirectlyLocatedType& out) const
{
    out = m_Type;
}

void IndirectPropertyTagRef::GetIndirectPropertyVQS(ClientTagPropertyHost const* host, CValueQualityStatus& out) const
{
    host->GetVQSFromClientTagPropertyLocation(&m_Location, m_Type, out);
}

bool IndirectPropertyTagRef::WriteIndirectProperty(CClientAccessContext const& who, ClientTagPropertyHost const* host,
                                                   CValue const& value, CErrorLog& log) const
{
    return host->WriteValueToClientTagPropertyLocation(who, &m_Location, value, log);
}

void IndirectPropertyTagRef::DumpIndirectProperty(CTextOutput& out) const
{
    out.Print("TagRef '%s' (", m_Reference.c_str());
    m_Location.PrintLocation(out);
    out.PrintLine(")");
}
