/*
 * Keeps an ordered list of user entries, fills it from a text file, a binary file or built-in
 * defaults, and merges the entries that match a user's token into one set of rights. The start-up
 * load parses text straight into the object; a later reload parses into a second, local object and
 * swaps its list in only after the whole file was read without error. The list holds plain
 * pointers owned by this class, so code that drops an entry must also delete it.
 */
#include "SecuritySettings.h"

#include "BinaryInput.h"
#include "BinaryInputFile.h"
#include "BinaryOutput.h"
#include "BinaryOutputFile.h"
#include "ErrorLog.h"
#include "ParseToken.h"
#include "SecuritySettingsParseContext.h"
#include "TextInputFile.h"
#include "ZVRegularFile.h"
#include "UtilityModule.h"
#include "ZVUserAccessToken.h"

#include "OutputLog.h"
#include "TextOutputFile.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <stdexcept>

namespace {

constexpr uint16_t BinaryFileVersion = 1;

// True when the file holds a NUL byte and starts with no UTF-16 byte-order
// mark (UTF-16 text holds NUL bytes of its own).
bool HoldsNulBytesWithoutByteOrderMark(CZVFilePath const& path)
{
    std::string bytes;
    int error = 0;
    ZVRegularFile::ReadWhole(path.GetPathCStr(), bytes, error);
    // The size test comes first so that both bytes exist. FF FE marks little-endian and FE FF
    // big-endian UTF-16. An empty file holds no NUL byte, gives false, and is then parsed as a
    // text without entries.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return false;
    return bytes.find('\0') != std::string::npos;
}

// Logging goes to a null sink when the caller passes no log.
class LogOrNull {
public:
    // The fallback pointer leads into this very object, so use it as a local and do not copy it: a
    // copy would still point to the original's m_Null.
    explicit LogOrNull(COutputLog* log) : m_pLog(log != nullptr ? log : &m_Null) {}
    COutputLog* operator->() const { return m_pLog; }
    COutputLog* Get() const { return m_pLog; }

private:
    COutputLogNull m_Null;
    COutputLog* m_pLog;
};

CZVFilePath PathInFolder(CZVFilePath const& folder, char const* name)
{
    CZVFilePath path(folder);
    path.AppendFileName(name);
    return path;
}

std::string ErrorText(int error)
{
    char text[256];
    ZVFormatMessage(error, text, sizeof text);
    return text;
}

} // namespace

char const* const CSecuritySettings::FileName = "user-rights.conf";
char const* const CSecuritySettings::BinaryFileName = "Rights.zvusr";

CSecuritySettings::CSecuritySettings() = default;

CSecuritySettings::~CSecuritySettings()
{
    Clear();
}

void CSecuritySettings::Clear()
{
    for (CSecuritySettingsUser* user : m_Users)
        delete user;
    m_Users.clear();
}

bool CSecuritySettings::operator==(CSecuritySettings const& other) const
{
    if (m_Users.size() != other.m_Users.size())
        return false;
    // The sizes are equal here, so mine cannot run past its end during the loop. Position counts:
    // two different entries in swapped order make the lists unequal, and a reload then replaces
    // them.
    auto mine = m_Users.begin();
    for (CSecuritySettingsUser const* theirs : other.m_Users) {
        if (**mine != *theirs)
            return false;
        ++mine;
    }
    return true;
}

void CSecuritySettings::Print(COutputLog* log) const
{
    for (CSecuritySettingsUser const* user : m_Users)
        user->Print(log);
}

// Frees the present entries, then swaps the pointers over without copying an entry. other is left
// with the emptied list, so its destructor cannot delete what now belongs here.
void CSecuritySettings::TakeEntriesFrom(CSecuritySettings& other)
{
    Clear();
    m_Users.swap(other.m_Users);
}

// log must not be null here; both callers pass LogOrNull::Get(). When the lists are equal the
// present entries stay, so pointers to them remain valid, and fresh deletes its own.
bool CSecuritySettings::TakeChangedEntriesFrom(CSecuritySettings& fresh, COutputLog* log)
{
    if (fresh == *this) {
        log->Print("... no changes found");
        return false;
    }
    TakeEntriesFrom(fresh);
    log->Print("User rights:");
    Print(log);
    return true;
}

// Clear runs first, so a return on a read error leaves an empty list, which gives nobody a right.
// The result of ParseText is not used here: entries that parse are kept and bad ones are only
// logged, whereas LoadTextFile refuses the whole file for one error.
void CSecuritySettings::InitialiseSecuritySettings(CZVFilePath const& folder, bool forServer, bool guestEnabled,
                                                   COutputLog* logArgument)
{
    LogOrNull log(logArgument);
    Clear();
    log->Print("InitializeSecuritySettings: %s", folder.GetPathCStr());

    CZVFilePath const textPath = PathInFolder(folder, FileName);
    {
        TextInputFile input;
        if (input.OpenFile(textPath)) {
            log->Print("Reading '%s'...", textPath.GetPathCStr());
            // A file of NUL bytes (zeroed by a crash or a disk) reads as an
            // empty text: nobody would get a right with nothing said.
            if (HoldsNulBytesWithoutByteOrderMark(textPath)) {
                log->PrintError("Reading '%s' failed: it holds NUL bytes, not the text of user rights; nobody "
                                "gets any right until it is restored",
                                textPath.GetPathCStr());
                return;
            }
            CSecuritySettingsParseContext context(&input, log.Get());
            ParseText(context);
            WarnAboutGuestChangeRights(log.Get());
            return;
        }
        // Only a missing file is replaced. One that exists but cannot be read
        // holds the administrator's rights: it is reported and left alone,
        // and nobody gets any right until it is fixed.
        if (input.GetLastError() != ENOENT) {
            log->PrintError("Reading '%s' failed: %s", textPath.GetPathCStr(),
                            ErrorText(input.GetLastError()).c_str());
            return;
        }
    }

    CZVFilePath const binaryPath = PathInFolder(folder, BinaryFileName);
    log->Print("Reading '%s'...", binaryPath.GetPathCStr());
    bool changed = false;
    if (LoadBinaryFile(binaryPath, changed, log.Get())) {
        WarnAboutGuestChangeRights(log.Get());
    } else {
        log->Print("Create default user rights.");
        if (forServer)
            InitialiseForServer(guestEnabled);
        else
            InitialiseForCurrentUser();
    }
    // Reached only when the text file did not exist. Once it is written, the next start takes the
    // text branch above. If saving fails, the entries in memory still hold for this run.
    SaveTextFile(textPath, log.Get());
}

void CSecuritySettings::InitialiseForServer(bool guestEnabled)
{
    AddNewUser("root", CSecuritySettingsAccessRights::Full);
    AddAuthenticatedUser(CSecuritySettingsAccessRights::Full);
    // Guest logon needs no password (and is forced on where the system
    // cannot authenticate users), so the guest may only look.
    if (guestEnabled)
        AddNewUser("Guest", CSecuritySettingsAccessRights::Refresh);
}

void CSecuritySettings::InitialiseForCurrentUser()
{
    // The current user has to come first: this call appends without a duplicate check, while
    // AddNewUser below makes one. In the opposite order a process run by root would get two root
    // entries.
    bool const added = AddRightsForCurrentUser(CSecuritySettingsAccessRights::Full);
    // Returns null, adding nothing, when the current user is root.
    AddNewUser("root", CSecuritySettingsAccessRights::Full);
    // Without an entry for the current user, root's would be the only one with more than Refresh,
    // so the authenticated users then get Full.
    AddAuthenticatedUser(added ? CSecuritySettingsAccessRights::Refresh : CSecuritySettingsAccessRights::Full);
}

CSecuritySettingsUser* CSecuritySettings::AddNewUser(std::string const& name, uint32_t rights)
{
    CZVUserIdentity identity;
    identity.SetFromUserName(name.c_str());
    return AddNewUser(identity, rights);
}

CSecuritySettingsUser* CSecuritySettings::AddNewUser(CZVUserIdentity const& identity, uint32_t rights)
{
    for (CSecuritySettingsUser const* user : m_Users) {
        if (user->GetUserID() == identity)
            return nullptr;
    }
    m_Users.push_back(new CSecuritySettingsUser(identity, rights));
    return m_Users.back();
}

bool CSecuritySettings::AddRightsForCurrentUser(uint32_t rights)
{
    CZVUserIdentity identity;
    if (!identity.SetFromCurrentUser())
        return false;
    m_Users.push_back(new CSecuritySettingsUser(identity, rights));
    return true;
}

void CSecuritySettings::AddAuthenticatedUser(uint32_t rights)
{
    CZVUserIdentity identity;
    identity.SetAuthenticatedUser();
    m_Users.push_back(new CSecuritySettingsUser(identity, rights));
}

bool CSecuritySettings::RemoveUser(CZVUserIdentity const& identity)
{
    for (auto it = m_Users.begin(); it != m_Users.end(); ++it) {
        if ((*it)->GetUserID() == identity) {
            // erase drops only the pointer, so the entry is deleted first. The iterator is invalid
            // afterwards, hence the immediate return; a later entry with the same identity stays
            // in the list.
            delete *it;
            m_Users.erase(it);
            return true;
        }
    }
    return false;
}

bool CSecuritySettings::UpdateUserWorldRights(CZVUserIdentity const& identity, uint32_t rights)
{
    for (CSecuritySettingsUser* user : m_Users) {
        if (user->GetUserID() == identity) {
            user->GetAccessRights().SetWorldRights(rights);
            return true;
        }
    }
    return false;
}

// zone counts from 0 (ZoneA) to 3 (ZoneD), unlike the text parser's numbering, where 0 means
// World. False can mean an unknown user or a zone out of range.
bool CSecuritySettings::UpdateUserZoneRights(CZVUserIdentity const& identity, uint32_t zone, uint32_t rights)
{
    for (CSecuritySettingsUser* user : m_Users) {
        if (user->GetUserID() == identity)
            return user->GetAccessRights().SetZoneRights(zone, rights);
    }
    return false;
}

bool CSecuritySettings::IsGuestAccountConfigured() const
{
    for (CSecuritySettingsUser const* user : m_Users) {
        if (user->IsGuestAccount())
            return true;
    }
    return false;
}

unsigned CSecuritySettings::WarnAboutGuestChangeRights(COutputLog* logArgument) const
{
    LogOrNull log(logArgument);
    CErrorLog errors(log.Get());
    unsigned count = 0;
    for (CSecuritySettingsUser const* user : m_Users) {
        if (!user->IsGuestAccount())
            continue;
        CSecuritySettingsAccessRights const& rights = user->GetAccessRights();
        // World and zone masks are folded into one flag, so an entry gives a single warning
        // however many zones it affects.
        bool changes = (rights.GetWorldRights() & CSecuritySettingsAccessRights::ChangeRights) != 0;
        for (unsigned zone = 0; zone < CSecuritySettingsAccessRights::ZoneCount; ++zone)
            changes = changes || (rights.GetZoneRights(zone) & CSecuritySettingsAccessRights::ChangeRights) != 0;
        if (!changes)
            continue;
        CTextOutputString text;
        rights.PrintRights(text);
        errors.LogWarning(ErrorLocationNull(), g_LibModule, GuestChangeRightsWarningId, user->GetUserID().GetIdentityText().c_str(),
                          text.GetCStr());
        ++count;
    }
    return count;
}

// Starts from no rights, so a token that matches no entry ends with none. For example, a matching
// entry World=Refresh and another ZoneB=Write together give Refresh in each zone plus Write in
// zone B, whatever their order, because Merge only ORs.
void CSecuritySettings::GetAccessRightsForUser(CZVUserAccessToken* token, CSecuritySettingsAccessRights& rights) const
{
    rights.Reset();
    CZVUserAccessToken guest;
    if (token == nullptr) {
        guest.SetGuest();
        token = &guest;
    }
    for (CSecuritySettingsUser const* user : m_Users) {
        if (token->MatchesUserIdentity(user->GetUserID()))
            rights.Merge(user->GetAccessRights());
    }
}

bool CSecuritySettings::CanCurrentUserConfigureSecurity() const
{
    CZVUserAccessToken token;
    if (!token.SetFromCurrentProcess())
        return false;
    CSecuritySettingsAccessRights rights;
    GetAccessRightsForUser(&token, rights);
    return rights.HasPrivilege(0, CSecuritySettingsAccessRights::Configure);
}

bool CSecuritySettings::LoadTextFile(CZVFilePath const& path, bool& changed, COutputLog* logArgument)
{
    LogOrNull log(logArgument);
    changed = false;
    log->Print("Loading file '%s'...", path.GetPathCStr());
    // Parsing fills this separate object. If it fails, the good entries already taken are deleted
    // with it and the present list is untouched.
    CSecuritySettings fresh;
    if (!fresh.ParseTextFile(path, log.Get()))
        return false;
    changed = TakeChangedEntriesFrom(fresh, log.Get());
    if (changed)
        WarnAboutGuestChangeRights(log.Get());
    return true;
}

bool CSecuritySettings::ParseTextFile(CZVFilePath const& path, COutputLog* logArgument)
{
    LogOrNull log(logArgument);
    TextInputFile input;
    if (!input.OpenFile(path)) {
        log->PrintError("... could not open file.");
        return false;
    }
    CSecuritySettingsParseContext context(&input, log.Get());
    return ParseText(context);
}

bool CSecuritySettings::SaveTextFile(CZVFilePath const& path, COutputLog* logArgument) const
{
    LogOrNull log(logArgument);
    log->Print("Saving file '%s'...", path.GetPathCStr());

    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    SaveAsText(text);

    // The text goes to a temporary file beside the target, which then
    // replaces the target in one step.
    CZVFilePath temporary(path.GetPath() + ".tmp");
    CTextOutputFile file;
    file.SetEncoding(TextEncodingUtf8);
    file.SetLineTermination(TextLineTerminationLF);
    if (!file.OpenTextFileForWrite(temporary)) {
        log->PrintError("Error opening file");
        return false;
    }
    bool const written = file.WriteString(text.GetString());
    // Closes even after a failed write, and the result counts: buffered data may be written only
    // now, and ignoring an error here could put a cut-off file in the target's place.
    bool const closed = file.CloseFile();
    if (!written || !closed) {
        log->PrintError("Writing '%s' failed: %s", temporary.GetPathCStr(), ErrorText(file.GetLastError()).c_str());
        temporary.EraseFile();
        return false;
    }
    CZVFilePath target(path);
    // On a first save there is no target to replace, so the temporary is renamed. The error is
    // then recorded in a different object, which is why both are asked below.
    bool const replaced = target.FileExists() ? target.ReplaceFileWith(temporary) : temporary.RenameFile(target);
    if (!replaced) {
        int const error = target.GetLastError() != 0 ? target.GetLastError() : temporary.GetLastError();
        log->PrintError("Replacing '%s' failed: %s", path.GetPathCStr(), ErrorText(error).c_str());
        temporary.EraseFile();
        return false;
    }
    return true;
}

bool CSecuritySettings::LoadBinaryFile(CZVFilePath const& path, bool& changed, COutputLog* logArgument)
{
    LogOrNull log(logArgument);
    changed = false;
    log->Print("Loading file '%s'...", path.GetPathCStr());
    CBinaryInputFile input(BinaryStringLengthUTF8);
    if (!input.OpenBinaryFile(path)) {
        log->PrintError("... could not open file.");
        return false;
    }
    CSecuritySettings fresh;
    bool loaded = false;
    // A short stream throws EOFException, and standard containers throw length_error for an
    // impossible size; both end like a wrong version. Entries read before the throw belong to
    // fresh and are deleted with it.
    try {
        loaded = fresh.LoadBinary(input);
    } catch (CBinaryInput::EOFException const&) {
        loaded = false;
    } catch (std::length_error const&) {
        loaded = false;
    }
    if (!loaded) {
        log->PrintError("... invalid file format");
        return false;
    }
    changed = TakeChangedEntriesFrom(fresh, log.Get());
    return true;
}

bool CSecuritySettings::SaveBinaryFile(CZVFilePath const& path, COutputLog* logArgument) const
{
    LogOrNull log(logArgument);
    log->Print("Saving file '%s'...", path.GetPathCStr());
    CBinaryOutputFile output(BinaryStringLengthUTF8);
    if (!output.OpenDirect(path)) {
        log->PrintError("Error opening file");
        return false;
    }
    bool const written = SaveBinary(output);
    bool const closed = output.CloseFile();
    if (!written || !closed) {
        log->PrintError("Writing '%s' failed: %s", path.GetPathCStr(), ErrorText(output.GetLastError()).c_str());
        return false;
    }
    return true;
}

bool CSecuritySettings::ParseText(CSecuritySettingsParseContext& context)
{
    // The context may carry errors from before, so only those added during this call make the
    // result false.
    unsigned const errorsBefore = context.GetErrorCount();
    CParseToken token;
    while (context.GetToken(token) != ParseTokenEOF) {
        // The token was taken only to look for the end of the text; it goes back so that the
        // entry's parser sees it first.
        context.ReplaceToken(std::move(token));
        auto user = std::make_unique<CSecuritySettingsUser>();
        if (user->Parse(context))
            m_Users.push_back(user.release());
    }
    return context.GetErrorCount() == errorsBefore;
}

void CSecuritySettings::SaveAsText(CTextOutput& out) const
{
    for (CSecuritySettingsUser const* user : m_Users)
        user->SaveAsText(out);
}

bool CSecuritySettings::LoadBinary(CBinaryInput& in)
{
    uint16_t version = 0;
    in >> version;
    if (version != BinaryFileVersion)
        return false;
    uint32_t count = 0;
    in >> count;
    // Entries are appended one by one, so those read before a failure stay in this object.
    // LoadBinaryFile therefore calls this on a local object and not on the settings in use.
    for (uint32_t i = 0; i < count; ++i) {
        auto user = std::make_unique<CSecuritySettingsUser>();
        if (!user->LoadBinary(in))
            return false;
        m_Users.push_back(user.release());
    }
    return true;
}

bool CSecuritySettings::SaveBinary(CBinaryOutput& out) const
{
    uint16_t const version = BinaryFileVersion;
    uint32_t const count = uint32_t(m_Users.size());
    // Laid out low byte first by hand, whatever the machine's byte order: two bytes of version,
    // four of count. With 300 entries (0x012C) the header is 01 00 2C 01 00 00.
    uint8_t const header[6] = {uint8_t(version),      uint8_t(version >> 8),  uint8_t(count),
                               uint8_t(count >> 8),   uint8_t(count >> 16),   uint8_t(count >> 24)};
    if (!out.Write(header, sizeof header))
        return false;
    for (CSecuritySettingsUser const* user : m_Users) {
        if (!user->SaveBinary(out))
            return false;
    }
    return true;
}
