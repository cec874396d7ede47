#pragma once

// One entry of the security settings: a principal and its rights.

#include "SecuritySettingsAccessRights.h"
#include "ZVLibExport.h"
#include "ZVUserIdentity.h"

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CSecuritySettingsParseContext;
class CTextOutput;

class ZVLIB_API CSecuritySettingsUser {
public:
    // No rights, the guest with an empty name.
    CSecuritySettingsUser();
    // The identity with that world mask, zones 0.
    CSecuritySettingsUser(CZVUserIdentity const& identity, uint32_t worldRights);
    ~CSecuritySettingsUser();

    // Identity, world mask and the four zone masks all equal.
    bool operator==(CSecuritySettingsUser const& other) const;
    bool operator!=(CSecuritySettingsUser const& other) const { return !(*this == other); }

    CZVUserIdentity const& GetUserID() const { return m_Identity; }
    CSecuritySettingsAccessRights const& GetAccessRights() const { return m_Rights; }
    CSecuritySettingsAccessRights& GetAccessRights() { return m_Rights; }
    bool IsGuestAccount() const { return m_Identity.IsGuestIdentity(); }

    // One information line: the identity's text, ": " and the rights.
    void Print(COutputLog* log) const;

    // Binary file entry: identity, uint32 world mask, int32 zone count, the
    // zone masks (at most four kept, the rest skipped). False for an
    // invalid entry; a short stream throws the end-of-data exception.
    bool LoadBinary(CBinaryInput& in);
    bool SaveBinary(CBinaryOutput& out) const;
    // identity ":" assignments ";". On failure the rest of the entry up to
    // and including its ";" is skipped and false returned (errors logged).
    bool Parse(CSecuritySettingsParseContext& context);
    // "<identity>: <rights>;" and a line end.
    void SaveAsText(CTextOutput& out) const;

private:
    CSecuritySettingsAccessRights m_Rights;
    CZVUserIdentity m_Identity;
};
