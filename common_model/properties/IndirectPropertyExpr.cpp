/*
 * Joins the values of its parts into a name and reads the property of that name from the host.
 * FindIndirectPropertyLocation must run before a read, because tag reference parts are read
 * through the location it stored in them. The composed name is located during the read itself,
 * since it can change with the parts' values.
 */
#include "IndirectPropertyExpr.h"

#include "ClientTagPropertyHost.h"
#include "ClientTagPropertyLocation.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "TextOutput.h"
#include "ValueQualityStatus.h"

namespace {

void SetUnreadable(CValueQualityStatus& out)
{
    out.m_Status = CValueQualityStatus::StatusValid;
    out.m_Quality = 0;
    out.m_Value.SetString("", ET_STRING);
}

} // namespace

IndirectPropertyExpr::IndirectPropertyExpr() = default;

IndirectPropertyExpr::~IndirectPropertyExpr() = default;

void IndirectPropertyExpr::AddProperty(IndirectProperty* part)
{
    m_Parts.emplace_back(part);
}

bool IndirectPropertyExpr::FindIndirectPropertyLocation(ClientTagPropertyHost const* host)
{
    bool all = true;
    // The call stands left of && so that one failed part does not keep the later ones from being
    // located.
    for (auto const& part : m_Parts)
        all = part->FindIndirectPropertyLocation(host) && all;
    return all;
}

void IndirectPropertyExpr::GetIndirectPropertyVQS(ClientTagPropertyHost const* host, CValueQualityStatus& out) const
{
    std::string name;
    COutputLogNull sink;
    // Conversion errors go to a null sink; the caller learns of them only through the unreadable
    // result.
    CErrorLog log(&sink);
    ErrorLocationNull at;
    for (auto const& part : m_Parts) {
        CValueQualityStatus vqs;
        part->GetIndirectPropertyVQS(host, vqs);
        if (vqs.m_Status != CValueQualityStatus::StatusValid || !vqs.m_Value.ChangeType(log, at, ET_WSTRING)) {
            SetUnreadable(out);
            return;
        }
        std::string text;
        vqs.m_Value.GetStringValue(text);
        name += text;
    }
    ClientTagPropertyLocation location;
    PointerValue pointer{};
    DirectlyLocatedType type;
    if (!host->FindClientTagPropertyLocation(name, &location, &pointer, &type)) {
        SetUnreadable(out);
        return;
    }
    host->GetVQSFromClientTagPropertyLocation(&location, type, out);
}

void IndirectPropertyExpr::DumpIndirectProperty(CTextOutput& out) const
{
    out.PrintLine("Expr");
    out.AdjustIndent(1);
    for (auto const& part : m_Parts)
        part->DumpIndirectProperty(out);
    out.AdjustIndent(-1);
}
