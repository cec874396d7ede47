/*
 * Holds a principal as a type and a name, and converts that pair to and from the settings text,
 * the binary record and system accounts. A plain name in the settings text goes through
 * SetFromUserName, which chooses the type from the spelling, while SetIdentity and the binary
 * loader take type and name as given. The parser works on the context's token stream: it joins the
 * pieces of a name and puts back the first token that does not belong to it, so the next reader
 * starts there.
 */
#include "ZVUserIdentity.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ParseToken.h"
#include "SecuritySettingsParseContext.h"

#include "TextOutput.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

char const GuestName[] = "Guest";

// Account and group names may hold ".", "_" and "-" besides letters and
// digits ("www-data", "svc_scada"); the tokenizer splits them, so the
// pieces that follow one another without a blank are joined again.
bool StartsAccountName(int type)
{
    // Digits, "-" and "." can continue a name but not begin one.
    return type == ParseTokenIdentifier || type == '_';
}

bool ContinuesAccountName(int type)
{
    return type == ParseTokenIdentifier || type == ParseTokenNumeric || type == '_' || type == '-' || type == '.';
}

// Expects first to be taken from the context already and accepted by StartsAccountName. For
// "www-data" it is "www", and the loop appends "-" and "data".
std::string ReadAccountName(CSecuritySettingsParseContext& context, CParseToken const& first)
{
    std::string name = first.Text();
    CParseToken next;
    while (ContinuesAccountName(context.GetNextToken(next)))
        name += next.Text();
    // The loop ends on a token that is already out of the context; without this it would be lost
    // to the caller.
    context.ReplaceToken(std::move(next));
    return name;
}

} // namespace

CZVUserIdentity::CZVUserIdentity() : m_Type(UserIdentityType::Guest) {}

CZVUserIdentity::CZVUserIdentity(CZVUserIdentity const& other) = default;

CZVUserIdentity& CZVUserIdentity::operator=(CZVUserIdentity const& other) = default;

CZVUserIdentity::~CZVUserIdentity()
{
    ClearUserIdentity();
}

void CZVUserIdentity::ClearUserIdentity()
{
    m_Type = UserIdentityType::Guest;
    m_Name.clear();
}

bool CZVUserIdentity::operator==(CZVUserIdentity const& other) const
{
    return m_Type == other.m_Type && m_Name == other.m_Name;
}

bool CZVUserIdentity::SetFromUserName(char const* name)
{
    if (name == nullptr)
        name = "";
    if (name[0] == '*') {
        SetAuthenticatedUser();
    } else if (std::string(name) == GuestName) {
        // The name is kept, unlike in ClearUserIdentity, yet GetIdentityText prints "Guest" for
        // both.
        m_Type = UserIdentityType::Guest;
        m_Name = GuestName;
    } else {
        m_Type = UserIdentityType::User;
        m_Name = name;
    }
    return true;
}

bool CZVUserIdentity::SetFromCurrentUser()
{
    std::vector<char> buffer(256);
    passwd entry;
    passwd* found = nullptr;
    for (;;) {
        int const result = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 256 bytes up to 1 MiB. Resizing may move it, but the next call
        // fills entry and found anew.
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An account that does not exist gives result 0 with a null found, so both are tested. The
        // identity is still untouched here.
        if (result != 0 || found == nullptr)
            return false;
        break;
    }
    m_Type = UserIdentityType::User;
    m_Name = found->pw_name;
    return true;
}

bool CZVUserIdentity::SetAuthenticatedUser()
{
    m_Type = UserIdentityType::AuthenticatedUser;
    m_Name.clear();
    return true;
}

bool CZVUserIdentity::SetGuestUser()
{
    ClearUserIdentity();
    return true;
}

void CZVUserIdentity::SetIdentity(UserIdentityType type, std::string const& name)
{
    m_Type = type;
    m_Name = name;
}

void CZVUserIdentity::PrintUserIdentity(CTextOutput& out) const
{
    std::string const text = GetIdentityText();
    out.WriteString(text);
}

std::string CZVUserIdentity::GetIdentityText() const
{
    switch (m_Type) {
    case UserIdentityType::Guest:
        return GuestName;
    case UserIdentityType::AuthenticatedUser:
        return "*";
    case UserIdentityType::User:
        return m_Name;
    case UserIdentityType::Group:
        // The "@" keeps a group apart from a user of the same name: "@ops" against "ops".
        return "@" + m_Name;
    }
    return std::string();
}

bool CZVUserIdentity::ParseUserIdentity(CSecuritySettingsParseContext& context)
{
    CParseToken token;
    int const type = context.GetToken(token);
    if (type == '*') {
        SetAuthenticatedUser();
        return true;
    }
    if (type == '@') {
        // The group name must follow the "@" directly.
        CParseToken name;
        if (!StartsAccountName(context.GetNextToken(name))) {
            context.LogUnexpectedTokenError(name, "Group ID");
            // The error is logged first because the token is moved away here.
            context.ReplaceToken(std::move(name));
            return false;
        }
        m_Type = UserIdentityType::Group;
        m_Name = ReadAccountName(context, name);
        return true;
    }
    if (StartsAccountName(type)) {
        // Going through SetFromUserName turns the word "Guest" into the guest instead of an
        // account of that name.
        SetFromUserName(ReadAccountName(context, token).c_str());
        return true;
    }
    context.LogUnexpectedTokenError(token, "User ID");
    context.ReplaceToken(std::move(token));
    return false;
}

bool CZVUserIdentity::LoadUserIdentity(CBinaryInput& in)
{
    // Both values are read into locals, so an exception or a refused type leaves the members as
    // they were.
    uint8_t type = 0;
    std::string name;
    in >> type >> name;
    if (type > uint8_t(UserIdentityType::Group))
        return false;
    m_Type = UserIdentityType(type);
    m_Name = std::move(name);
    return true;
}

bool CZVUserIdentity::SaveUserIdentity(CBinaryOutput& out) const
{
    // The enum is 32 bits wide in memory, but its values 0 to 3 fit the single byte stored.
    uint8_t const type = uint8_t(m_Type);
    return out.Write(&type, 1) && out.WriteWString(m_Name);
}
