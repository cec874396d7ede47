#pragma once

// The principal of a user-rights entry: the guest, any authenticated user,
// one user by account name or every member of a system group.

#include "ZVLibExport.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CSecuritySettingsParseContext;
class CTextOutput;

enum class UserIdentityType : uint32_t {
    Guest = 0,
    AuthenticatedUser = 1, // anyone who logged on with a name and password
    User = 2,              // one account, by name
    Group = 3,             // every member of a system group, by group name
};

class ZVLIB_API CZVUserIdentity {
public:
    // The guest with an empty name.
    CZVUserIdentity();
    CZVUserIdentity(CZVUserIdentity const& other);
    CZVUserIdentity& operator=(CZVUserIdentity const& other);
    ~CZVUserIdentity();

    // The guest with an empty name.
    void ClearUserIdentity();
    UserIdentityType GetType() const { return m_Type; }
    std::string const& GetName() const { return m_Name; }
    bool IsGuestIdentity() const { return m_Type == UserIdentityType::Guest; }
    bool IsValidUserIdentity() const { return true; }

    // Type and name equal (names compared case-sensitively): a guest named
    // "Guest" differs from a guest with an empty name.
    bool operator==(CZVUserIdentity const& other) const;
    bool operator!=(CZVUserIdentity const& other) const { return !(*this == other); }

    // A name beginning with "*" is AuthenticatedUser (no name), exactly
    // "Guest" is the guest named "Guest", anything else the User of that
    // name. Always true.
    bool SetFromUserName(char const* name);
    // The account of the process's effective user id, as User; false when
    // the password database has no entry for it.
    bool SetFromCurrentUser();
    // That type with an empty name; true.
    bool SetAuthenticatedUser();
    bool SetGuestUser();
    // Sets type and name directly (the binary file and the tests).
    void SetIdentity(UserIdentityType type, std::string const& name);

    // "Guest", "*", the user name, or "@" and the group name.
    void PrintUserIdentity(CTextOutput& out) const;
    // The same as a string.
    std::string GetIdentityText() const;

    // "*", "@" directly followed by a name, or a name. A name is an
    // identifier (or "_") and the identifiers, digits, "_", "-" and "."
    // that directly follow it. False after a logged error; the offending
    // token is put back.
    bool ParseUserIdentity(CSecuritySettingsParseContext& context);
    // uint8 type and the name string. False (identity unchanged) for a type
    // that is none of the four; a short stream throws the stream's
    // end-of-data exception.
    bool LoadUserIdentity(CBinaryInput& in);
    bool SaveUserIdentity(CBinaryOutput& out) const;

private:
    UserIdentityType m_Type;
    std::string m_Name;
};
