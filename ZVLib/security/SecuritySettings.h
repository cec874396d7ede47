#pragma once

// The security settings of the server: the ordered list of user entries
// loaded from the text rights file "user-rights.conf" (or, once, from the
// older binary "Rights.zvusr", or the built-in defaults), and the resolution
// of a logged-on user's rights as the union of every entry that matches the
// user's access token.
//
// No lock inside: the owner serialises reloads and resolutions.

#include "SecuritySettingsUser.h"
#include "ZVLibExport.h"

#include <cstdint>
#include <list>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CSecuritySettingsParseContext;
class CTextOutput;
class CZVFilePath;
class CZVUserAccessToken;

class ZVLIB_API CSecuritySettings {
public:
    // "user-rights.conf", the text rights file in the configuration folder.
    static char const* const FileName;
    // "Rights.zvusr", the older binary rights file.
    static char const* const BinaryFileName;
    // Message id of the warning about a guest entry that grants more than
    // Refresh.
    static constexpr unsigned GuestChangeRightsWarningId = 962;

    // An empty list.
    CSecuritySettings();
    CSecuritySettings(CSecuritySettings const&) = delete;
    CSecuritySettings& operator=(CSecuritySettings const&) = delete;
    ~CSecuritySettings();

    // Deletes every entry.
    void Clear();
    // The same number of entries, equal position by position.
    bool operator==(CSecuritySettings const& other) const;
    bool operator!=(CSecuritySettings const& other) const { return !(*this == other); }
    // One information line per entry.
    void Print(COutputLog* log) const;

    // The entries in list order (owned by the settings).
    std::list<CSecuritySettingsUser*> const& GetUsers() const { return m_Users; }

    // Start-up load from folder: the text file when present; when it does
    // not exist, the binary file, else the defaults (server or current-user
    // defaults as forServer says), which are then written as the text file.
    // A text file that exists but cannot be read is reported and never
    // overwritten. Logs a warning when the guest may change anything.
    void InitialiseSecuritySettings(CZVFilePath const& folder, bool forServer, bool guestEnabled, COutputLog* log);
    // root and every authenticated user with Full; with guestEnabled also
    // the guest, with Refresh only (guest logon needs no password).
    void InitialiseForServer(bool guestEnabled);
    // The current user with Full, root with Full (unless the current user
    // is root), every authenticated user with Refresh (Full when the current
    // user is unknown).
    void InitialiseForCurrentUser();

    // Makes the identity with CZVUserIdentity::SetFromUserName and adds it.
    CSecuritySettingsUser* AddNewUser(std::string const& name, uint32_t rights);
    // Null, changing nothing, when an entry with an equal identity exists;
    // else appends an entry with that world mask and returns it.
    CSecuritySettingsUser* AddNewUser(CZVUserIdentity const& identity, uint32_t rights);
    // Appends an entry for the process's user (no duplicate check); false,
    // adding nothing, when the user is unknown.
    bool AddRightsForCurrentUser(uint32_t rights);
    // Appends an AuthenticatedUser entry (no duplicate check).
    void AddAuthenticatedUser(uint32_t rights);
    // Deletes the first entry with an equal identity; false when none.
    bool RemoveUser(CZVUserIdentity const& identity);
    // Change the first entry with an equal identity; false when none (or
    // when zone is above 3).
    bool UpdateUserWorldRights(CZVUserIdentity const& identity, uint32_t rights);
    bool UpdateUserZoneRights(CZVUserIdentity const& identity, uint32_t zone, uint32_t rights);

    // Some entry is the guest: the server then allows guest logon.
    bool IsGuestAccountConfigured() const;
    // Logs one warning per guest entry that grants more than Refresh in the
    // world or a zone; returns how many there were.
    unsigned WarnAboutGuestChangeRights(COutputLog* log) const;

    // rights = the union of the rights of every entry the token matches (no
    // entry takes a right away). A null token resolves as the guest.
    void GetAccessRightsForUser(CZVUserAccessToken* token, CSecuritySettingsAccessRights& rights) const;
    // A token cannot be made from the running process here: false.
    bool CanCurrentUserConfigureSecurity() const;

    // Reload of the text file: the whole file or nothing. False (entries
    // unchanged) when it cannot be opened or any entry has an error; else
    // true, with changed telling whether the entries were replaced.
    bool LoadTextFile(CZVFilePath const& path, bool& changed, COutputLog* log);
    // Parses the file into this object (which should be empty); false when
    // it cannot be opened or the parse logged an error (good entries kept).
    bool ParseTextFile(CZVFilePath const& path, COutputLog* log);
    // Writes the text file in UTF-8 through a temporary file that replaces
    // the target in one step: the target holds the old or the new text.
    bool SaveTextFile(CZVFilePath const& path, COutputLog* log) const;
    // The same on the binary file ("... invalid file format" for a wrong
    // version or damaged data).
    bool LoadBinaryFile(CZVFilePath const& path, bool& changed, COutputLog* log);
    bool SaveBinaryFile(CZVFilePath const& path, COutputLog* log) const;

    // Every entry of the text up to its end: good entries are appended, bad
    // ones logged and left out. False when any error was logged.
    bool ParseText(CSecuritySettingsParseContext& context);
    // One line per entry, LF-terminated.
    void SaveAsText(CTextOutput& out) const;
    // Appends the entries of a version-1 binary stream; false (nothing read)
    // for another version, or for an invalid entry. A short stream throws
    // the end-of-data exception.
    bool LoadBinary(CBinaryInput& in);
    bool SaveBinary(CBinaryOutput& out) const;

private:
    // Takes over the other's entries (deleting this one's).
    void TakeEntriesFrom(CSecuritySettings& other);
    // The end of loading a file into fresh: takes fresh's entries over and
    // prints them when they differ from this one's (true), else logs that
    // nothing changed (false).
    bool TakeChangedEntriesFrom(CSecuritySettings& fresh, COutputLog* log);

    std::list<CSecuritySettingsUser*> m_Users;
};
