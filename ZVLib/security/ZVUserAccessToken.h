#pragma once

// The result of a logon: who the user is (name and identity), the user's
// system groups and, after a failed logon, why it failed. The security
// settings ask a token, entry by entry, whether it matches the entry's
// identity.
//
// A token only matches named entries (AuthenticatedUser, User, Group) once
// its identity is proven: by a successful Logon, or by an explicit
// ConfirmSpecifiedUser from a caller that has verified the name by other
// means. A name merely set (SetSpecifiedUser) matches the guest entries
// only.

#include "ZVLibExport.h"
#include "ZVUserIdentity.h"

#include "ZVSecureWString.h"

#include <cstdint>
#include <set>
#include <string>

class ZVUserAuthentication;

class ZVLIB_API CZVUserAccessToken {
public:
    // Size of the last-error message buffer (at most 254 characters kept).
    static constexpr unsigned LastErrorMessageSize = 256;

    // Empty name, the guest identity with an empty name, no error, no groups,
    // not authenticated.
    CZVUserAccessToken();
    CZVUserAccessToken(CZVUserAccessToken const&) = delete;
    CZVUserAccessToken& operator=(CZVUserAccessToken const&) = delete;
    // Wipes the name.
    ~CZVUserAccessToken();

    // Authenticates through the system's service, then takes the name and
    // the user's groups (the account's primary group and the groups that
    // list it). On failure returns false with the service's code and text
    // kept; the rest of the token is unchanged. With failDelayMicroseconds a
    // refusal returns at once and the fail delay the caller must wait before
    // it answers goes there (see ZVUserAuthentication::LinuxAuthenticate).
    bool Logon(ZVUserAuthentication const& auth, CZVSecureWString const& user, CZVSecureWString const& password,
               unsigned* failDelayMicroseconds = nullptr);
    // The guest: guest identity with an empty name, the user name "Guest",
    // no groups, not authenticated.
    void SetGuest();
    // Identity from the name (CZVUserIdentity::SetFromUserName) and the name
    // set, without any check against the system: the token is
    // unauthenticated (no groups) and matches the guest entries only.
    void SetSpecifiedUser(CZVSecureWString const& user);
    // Declares the name set by SetSpecifiedUser proven; from then on the
    // token matches like a logged-on user (without system groups). For a
    // caller that has verified the identity itself (the partner server of a
    // redundant pair).
    void ConfirmSpecifiedUser();
    // Not available on this platform: false, nothing changes.
    bool SetFromCurrentProcess();

    // Guest entries match a guest or unauthenticated token; AuthenticatedUser
    // entries every authenticated token that is not the guest; User entries
    // an authenticated token of the same name (case-sensitive); Group entries
    // an authenticated token whose user is in the group.
    bool MatchesUserIdentity(CZVUserIdentity const& identity) const;

    // The numeric user id of an account; false when there is none.
    static bool UnixGetUIDFromUserName(char const* name, int& uid);

    CZVSecureWString const& UserName() const { return m_UserName; }
    CZVUserIdentity const& GetIdentity() const { return m_Identity; }
    int32_t GetLastErrorCode() const { return m_LastErrorCode; }
    char const* GetLastErrorMessage() const { return m_LastErrorMessage; }
    std::set<std::string> const& GetGroupNames() const { return m_GroupNames; }
    bool IsAuthenticated() const { return m_bAuthenticated; }

private:
    // Fills the group set from the system's group database.
    void LoadGroupsOfUser(char const* name);

    CZVSecureWString m_UserName;
    CZVUserIdentity m_Identity;
    int32_t m_LastErrorCode;
    char m_LastErrorMessage[LastErrorMessageSize];
    std::set<std::string> m_GroupNames;
    bool m_bAuthenticated;
};
