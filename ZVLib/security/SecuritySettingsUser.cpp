/*
 * Moves one entry, an identity with its rights, between memory, the binary file, the text file and
 * the log. Each direction handles the identity first and the rights second, and loading must keep
 * the order in which saving wrote them. The text parser resynchronises at the entry end after an
 * error, so that a caller can go on with the next entry.
 */
#include "SecuritySettingsUser.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ParseToken.h"
#include "SecuritySettingsParseContext.h"

#include "OutputLog.h"
#include "TextOutputString.h"
#include "detail/BinaryOutputUInt32Detail.h"

namespace {

// A little-endian uint32 through Write, whose result the stream operators drop.
using BinaryOutputUInt32Detail::WriteUInt32;

} // namespace

CSecuritySettingsUser::CSecuritySettingsUser() = default;

CSecuritySettingsUser::CSecuritySettingsUser(CZVUserIdentity const& identity, uint32_t worldRights)
    : m_Rights(worldRights), m_Identity(identity)
{
}

CSecuritySettingsUser::~CSecuritySettingsUser() = default;

bool CSecuritySettingsUser::operator==(CSecuritySettingsUser const& other) const
{
    return m_Identity == other.m_Identity && m_Rights == other.m_Rights;
}

void CSecuritySettingsUser::Print(COutputLog* log) const
{
    if (log == nullptr)
        return;
    CTextOutputString text;
    m_Identity.PrintUserIdentity(text);
    text.Print(": ");
    m_Rights.PrintRights(text);
    log->Print("%s", text.GetCStr());
}

bool CSecuritySettingsUser::LoadBinary(CBinaryInput& in)
{
    if (!m_Identity.LoadUserIdentity(in))
        return false;
    uint32_t world = 0;
    int32_t zoneCount = 0;
    in >> world >> zoneCount;
    if (zoneCount < 0)
        return false;
    // Clears the zones first, because a stored count below four leaves the remaining masks unset:
    // with a count of 2, zones C and D stay 0.
    m_Rights.Reset();
    m_Rights.SetWorldRights(world);
    for (int32_t zone = 0; zone < zoneCount; ++zone) {
        uint32_t rights = 0;
        in >> rights;
        // Masks beyond the four zones have no zone to go to.
        m_Rights.SetZoneRights(uint32_t(zone), rights);
    }
    return true;
}

bool CSecuritySettingsUser::SaveBinary(CBinaryOutput& out) const
{
    // After the identity come 24 bytes: the world mask, the count 4 and four masks of 4 bytes
    // each. The first failed write ends the sequence.
    if (!m_Identity.SaveUserIdentity(out))
        return false;
    bool ok = WriteUInt32(out, m_Rights.GetWorldRights()) && WriteUInt32(out, CSecuritySettingsAccessRights::ZoneCount);
    for (unsigned zone = 0; zone < CSecuritySettingsAccessRights::ZoneCount && ok; ++zone)
        ok = WriteUInt32(out, m_Rights.GetZoneRights(zone));
    return ok;
}

bool CSecuritySettingsUser::Parse(CSecuritySettingsParseContext& context)
{
    if (!m_Identity.ParseUserIdentity(context)) {
        context.SkipPastEntryEnd();
        return false;
    }
    CParseToken token;
    if (context.GetToken(token) != ':') {
        context.LogUnexpectedTokenError(token, ":");
        // The token goes back before skipping because it may itself be the ";" that ends this
        // entry; otherwise the skip would run on and swallow the next entry.
        context.ReplaceToken(std::move(token));
        context.SkipPastEntryEnd();
        return false;
    }
    m_Rights.Reset();
    if (!m_Rights.ParseRights(context)) {
        context.SkipPastEntryEnd();
        return false;
    }
    // ParseRights puts back the token that ended its list, so this reads that same token.
    if (context.GetToken(token) != ';') {
        context.LogUnexpectedTokenError(token, ";");
        context.ReplaceToken(std::move(token));
        context.SkipPastEntryEnd();
        return false;
    }
    return true;
}

void CSecuritySettingsUser::SaveAsText(CTextOutput& out) const
{
    m_Identity.PrintUserIdentity(out);
    out.Print(": ");
    m_Rights.PrintRights(out);
    out.Print(";");
    out.WriteNewLine();
}
