#include "ZVUserAccessToken.h"

#include "ZVUserAuthentication.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Password and group database buffers start at 32 bytes and double while
// the C library reports them too small, up to this limit.
constexpr size_t FirstBufferSize = 32;
constexpr size_t MaxBufferSize = 1u << 20;

// Runs one of the reentrant password or group database look-ups, lookup(entry,
// buffer, size, found), growing buffer while the C library reports it too
// small. The entry found (its texts live in buffer), or null.
template <typename Entry, typename Lookup> Entry* LookUpEntry(Entry& entry, std::vector<char>& buffer, Lookup lookup)
{
    buffer.resize(FirstBufferSize);
    for (;;) {
        Entry* found = nullptr;
        int const result = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && buffer.size() < MaxBufferSize) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return result == 0 ? found : nullptr;
    }
}

// The account's user id and primary group id; false when there is none.
bool LookUpAccount(char const* name, uid_t& uid, gid_t& gid)
{
    passwd entry;
    std::vector<char> buffer;
    passwd const* found = LookUpEntry(entry, buffer, [name](passwd* e, char* b, size_t n, passwd** f) {
        return getpwnam_r(name, e, b, n, f);
    });
    if (found == nullptr)
        return false;
    uid = found->pw_uid;
    gid = found->pw_gid;
    return true;
}

// The name of a group id; false when it does not resolve.
bool GroupName(gid_t gid, std::string& name)
{
    group entry;
    std::vector<char> buffer;
    group const* found = LookUpEntry(entry, buffer, [gid](group* e, char* b, size_t n, group** f) {
        return getgrgid_r(gid, e, b, n, f);
    });
    if (found == nullptr)
        return false;
    name = found->gr_name;
    return true;
}

} // namespace

CZVUserAccessToken::CZVUserAccessToken() : m_LastErrorCode(0), m_LastErrorMessage{}, m_bAuthenticated(false) {}

CZVUserAccessToken::~CZVUserAccessToken()
{
    m_UserName.Clear();
}

bool CZVUserAccessToken::Logon(ZVUserAuthentication const& auth, CZVSecureWString const& user,
                               CZVSecureWString const& password, unsigned* failDelayMicroseconds)
{
    if (!auth.LinuxAuthenticate(user, password, m_LastErrorCode, m_LastErrorMessage, LastErrorMessageSize - 1,
                                failDelayMicroseconds))
        return false;
    m_LastErrorCode = 0;
    m_LastErrorMessage[0] = '\0';
    m_Identity.SetFromUserName(user.Get());
    m_UserName = user;
    m_bAuthenticated = true;
    LoadGroupsOfUser(user.Get());
    return true;
}

void CZVUserAccessToken::SetGuest()
{
    m_Identity.ClearUserIdentity();
    m_UserName = "Guest";
    m_GroupNames.clear();
    m_bAuthenticated = false;
}

void CZVUserAccessToken::SetSpecifiedUser(CZVSecureWString const& user)
{
    m_Identity.SetFromUserName(user.Get());
    m_UserName = user;
    m_GroupNames.clear();
    m_bAuthenticated = false;
}

void CZVUserAccessToken::ConfirmSpecifiedUser()
{
    m_bAuthenticated = true;
}

bool CZVUserAccessToken::SetFromCurrentProcess()
{
    return false;
}

bool CZVUserAccessToken::MatchesUserIdentity(CZVUserIdentity const& identity) const
{
    // Without a proven identity the token is only ever the guest, whatever
    // name it carries.
    if (!m_bAuthenticated)
        return identity.GetType() == UserIdentityType::Guest;
    switch (identity.GetType()) {
    case UserIdentityType::Guest:
        return m_Identity.IsGuestIdentity();
    case UserIdentityType::AuthenticatedUser:
        return !m_Identity.IsGuestIdentity();
    case UserIdentityType::User:
        return m_UserName.Compare(identity.GetName().c_str(), unsigned(identity.GetName().size())) == 0;
    case UserIdentityType::Group:
        return m_GroupNames.count(identity.GetName()) != 0;
    }
    return false;
}

bool CZVUserAccessToken::UnixGetUIDFromUserName(char const* name, int& uid)
{
    uid_t userId = 0;
    gid_t groupId = 0;
    if (name == nullptr || !LookUpAccount(name, userId, groupId))
        return false;
    uid = int(userId);
    return true;
}

void CZVUserAccessToken::LoadGroupsOfUser(char const* name)
{
    m_GroupNames.clear();
    uid_t uid = 0;
    gid_t primaryGroup = 0;
    if (!LookUpAccount(name, uid, primaryGroup))
        return;
    // The account's primary group is always included; the database adds
    // every group that lists the user. The count is learnt first; should it
    // grow in between, the call is repeated with the new count.
    std::vector<gid_t> groups(1);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = int(groups.size());
        if (getgrouplist(name, primaryGroup, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            break;
        }
        if (count <= int(groups.size()) || attempt == 7) {
            groups.assign(1, primaryGroup);
            break;
        }
        groups.resize(size_t(count));
    }
    for (gid_t gid : groups) {
        std::string group;
        if (GroupName(gid, group))
            m_GroupNames.insert(group);
    }
}
