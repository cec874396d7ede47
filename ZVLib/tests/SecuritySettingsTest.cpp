/*
 * Checks that user rights entries survive the trip between memory, a text file and a binary file,
 * and that rights lookup combines them correctly. Many tests compare the text from SaveText, so a
 * change to the saved form shows up across the file. Parse feeds text to fresh settings;
 * BinaryFile builds binary input. The directory tests cover the order used at start-up: the text
 * file if there is one, else the binary file converted to text, else defaults. Start-up keeps the
 * good entries of a faulty text file, whereas a reload rejects such a file whole.
 */
#include "SecuritySettings.h"

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "SecuritySettingsParseContext.h"
#include "TextInputZVString.h"
#include "ZVUserAccessToken.h"

#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Rights = CSecuritySettingsAccessRights;

// A file that cannot be opened reads as an empty string, so a comparison with "" does not show
// that the file exists.
std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(std::string const& path, std::string const& text)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the code under test opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the canonical text that the tests compare. The line ending is fixed to LF so that the
// expected strings can be written with a plain \n.
std::string SaveText(CSecuritySettings const& settings)
{
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    settings.SaveAsText(out);
    return out.GetString();
}

struct ParseResult {
    bool ok;
    std::string saved;
    std::string log;
};

// Parses into fresh settings and saves them even when the parse fails, so a test can see which
// entries survived an error. "R" is the source name that opens each message. In R(1,4-9) the
// columns are 1-based and the end is one past the token: 'ZoneE' in "a: ZoneE" fills columns 4 to
// 8.
ParseResult Parse(std::string const& text)
{
    TextInputZVString input(text, "R");
    COutputLogToString log;
    CSecuritySettingsParseContext context(&input, &log);
    CSecuritySettings settings;
    bool const ok = settings.ParseText(context);
    return {ok, SaveText(settings), log.GetOutputLog()};
}

// Looks up the effective user, and gives an empty string when that id has no password entry.
std::string CurrentUserName()
{
    passwd const* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

// The bytes of a binary rights file.
struct BinaryFile {
    std::vector<uint8_t> bytes;
    // The writers return the object itself, so a whole file can be written as one chained
    // expression in the order of its bytes.
    BinaryFile& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first, whatever the byte order of the machine: U16(1) appends 01 00.
    BinaryFile& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    // The low half goes first, so 0x12345678 is appended as 78 56 34 12.
    BinaryFile& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    // Short ASCII strings: the count fits one byte in the UTF-8 length form.
    BinaryFile& Str(std::string const& s)
    {
        U8(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Writes one entry: identity type, name, world mask, number of zone masks, then the masks. The
    // count is taken from the vector, so a test can write more or fewer than the four zones that
    // the settings hold.
    BinaryFile& Entry(uint8_t type, std::string const& name, uint32_t world, std::vector<uint32_t> zones)
    {
        U8(type).Str(name).U32(world).U32(uint32_t(zones.size()));
        for (uint32_t zone : zones)
            U32(zone);
        return *this;
    }
    void WriteTo(std::string const& path) const
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

} // namespace

// The saved form is normalised. Rights come out in table order with their standard spelling, so
// "write+REFRESH" becomes "Refresh+Write". World is written even when it is None, while a zone
// without rights is left out. User names keep their case, which is why Guest and guest remain two
// entries.
TEST(SecuritySettings, TextFormatEntriesAndTheirSavedForm)
{
    struct Case {
        char const* name;
        char const* text;
        char const* saved;
    };
    Case const cases[] = {
        {"world and zone, written in table order", "operator : World = Write + Refresh , ZoneB = Force ;",
         "operator: World=Refresh+Write, ZoneB=Force;\n"},
        {"names in any case", "op: world=write+REFRESH, zonec=configure;", "op: World=Refresh+Write, ZoneC=Configure;\n"},
        {"Full with anything is every bit", "op: World=Refresh+Full+Write;", "op: World=Full;\n"},
        {"None alone", "op: World=None;", "op: World=None;\n"},
        {"a zone assigned twice: the later wins", "op: ZoneA=Write, ZoneA=Refresh;", "op: World=None, ZoneA=Refresh;\n"},
        {"only the assigned zones are set", "op: ZoneD=Acknowledge+DisableAlarm+DirectWrite+WriteFile;",
         "op: World=None, ZoneD=Acknowledge+DisableAlarm+DirectWrite+WriteFile;\n"},
        {"identities", "*: World=Refresh;\n@staff: World=Write;\nGuest: World=Refresh;\nguest: World=Force;",
         "*: World=Refresh;\n@staff: World=Write;\nGuest: World=Refresh;\nguest: World=Force;\n"},
        {"account names with . _ - and digits", "www-data: World=Refresh;\n@svc_scada.2: World=Write;\n_apt: World=Force;",
         "www-data: World=Refresh;\n@svc_scada.2: World=Write;\n_apt: World=Force;\n"},
        {"entries span lines", "op\n:\nWorld\n=\nFull\n ;", "op: World=Full;\n"},
        {"comments at the start of a line", "# all rights\n; none ; at all\nop: World=Full;\n#",
         "op: World=Full;\n"},
        {"the same user twice is kept twice", "op: World=Refresh;\nop: World=Write;",
         "op: World=Refresh;\nop: World=Write;\n"},
        {"empty text", "", ""},
        {"comment only", "# nothing\n", ""},
    };
    for (Case const& c : cases) {
        // Names the table row in a failure message, as the expectations below are shared by the
        // rows.
        SCOPED_TRACE(c.name);
        ParseResult const result = Parse(c.text);
        EXPECT_TRUE(result.ok) << result.log;
        EXPECT_EQ(result.log, "");
        EXPECT_EQ(result.saved, c.saved);
    }
}

// After an error the parser skips to the next ';' that is not in a comment and carries on behind
// it. With "a: World=Full\nb: World=Full;" the error is found at 'b', so the skip ends at b's own
// ';' and both entries are lost. With "a; b: World=Full;" the unexpected ';' itself ends the skip
// and b is kept.
TEST(SecuritySettings, TextFormatErrorsDropOnlyTheBadEntry)
{
    struct Case {
        char const* name;
        char const* text;
        char const* log;
        char const* saved;
    };
    // A '#' or ';' opens a comment in the first column of a line and nowhere else. In the last row
    // "; x;" is therefore passed over as a comment, the skip that began at 'Bad' runs on to the
    // ';' after b, and c is the first entry to be read again.
    Case const cases[] = {
        {"zone letter E", "a: ZoneE=Write;\nb: World=Full;", "R(1,4-9): error 960: User rights zone 'ZoneE', invalid.\n",
         "b: World=Full;\n"},
        {"zone with a blank", "a: Zone A=Write;\nb: World=Full;",
         "R(1,4-8): error 960: User rights zone 'Zone', invalid.\n", "b: World=Full;\n"},
        {"unknown right", "a: World=Write+Fly;\nb: World=Full;",
         "R(1,16-19): error 101: Found 'Fly' when expecting 'User Right'.\n", "b: World=Full;\n"},
        {"missing =", "a: World Write;\nb: World=Full;", "R(1,10-15): error 101: Found 'Write' when expecting '='.\n",
         "b: World=Full;\n"},
        {"missing :", "a World=Write;\nb: World=Full;", "R(1,3-8): error 101: Found 'World' when expecting ':'.\n",
         "b: World=Full;\n"},
        {"; instead of :", "a; b: World=Full;", "R(1,2-3): error 101: Found ';' when expecting ':'.\n",
         "b: World=Full;\n"},
        {"missing ; before the next entry", "a: World=Full\nb: World=Full;",
         "R(2,1-2): error 101: Found 'b' when expecting ';'.\n", ""},
        {"missing ; at the end", "a: World=Full", "R(1,14-14): error 101: Found 'End of File' when expecting ';'.\n",
         ""},
        {"not an identity", "1: World=Full;\nb: World=Full;", "R(1,1-2): error 101: Found '1' when expecting 'User ID'.\n",
         "b: World=Full;\n"},
        {"@ followed by a blank", "@ staff: World=Full;\nb: World=Full;",
         "R(1,2-3): error 101: Found ' ' when expecting 'Group ID'.\n", "b: World=Full;\n"},
        {"# after a blank is no comment", " # x\nb: World=Full;", "R(1,2-3): error 101: Found '#' when expecting 'User ID'.\n",
         ""},
        {"; after a blank is no comment", " ;\nb: World=Full;", "R(1,2-3): error 101: Found ';' when expecting 'User ID'.\n",
         "b: World=Full;\n"},
        {"a ; at the start of a line is a comment, not the end", "a: World=Full\n;\nb: World=Full;",
         "R(3,1-2): error 101: Found 'b' when expecting ';'.\n", ""},
        {"a comment inside a skipped entry does not end it", "a: Bad=1\n; x;\nb: World=Full;\nc: World=Refresh;",
         "R(1,4-7): error 960: User rights zone 'Bad', invalid.\n", "c: World=Refresh;\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ParseResult const result = Parse(c.text);
        // One bad entry makes the whole parse report failure although good entries were stored.
        // Callers decide what to do with that: start-up keeps those entries, a reload discards
        // them.
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.log, c.log);
        EXPECT_EQ(result.saved, c.saved);
    }
}

// The Guest entry counts for guests alone, and '*' for users whose identity is proven. The two op
// entries are combined, so ZoneB ends up as Force | Configure. The full rights of "other" must not
// show up in any result.
TEST(SecuritySettings, RightsResolutionOrsEveryMatchingEntry)
{
    TextInputZVString input("Guest: World=Refresh;\n"
                            "*: World=Acknowledge;\n"
                            "op: World=Write, ZoneB=Force;\n"
                            "op: ZoneB=Configure, ZoneC=WriteFile;\n"
                            "other: World=Full;\n",
                            "R");
    COutputLogToString log;
    CSecuritySettingsParseContext context(&input, &log);
    CSecuritySettings settings;
    ASSERT_TRUE(settings.ParseText(context)) << log.GetOutputLog();

    CZVUserAccessToken guest;
    guest.SetGuest();
    CZVUserAccessToken op;
    op.SetSpecifiedUser(CZVSecureWString("op"));
    // This call is what separates op from claimed below. Both tokens carry the same name, but
    // without the confirmation the name counts for nothing.
    op.ConfirmSpecifiedUser();
    CZVUserAccessToken claimed;
    claimed.SetSpecifiedUser(CZVSecureWString("op"));

    struct Case {
        char const* name;
        // A pointer, because a null token is one of the cases and has to resolve like a guest.
        CZVUserAccessToken* token;
        uint32_t world;
        uint32_t zoneB;
        uint32_t zoneC;
    };
    Case const cases[] = {
        {"guest", &guest, Rights::Refresh, 0, 0},
        {"no token is the guest", nullptr, Rights::Refresh, 0, 0},
        {"a proven user: its entries and every authenticated user", &op, Rights::Acknowledge | Rights::Write,
         Rights::Force | Rights::Configure, Rights::WriteFile},
        {"a name without proof is the guest", &claimed, Rights::Refresh, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The result object starts with stray bits in World and ZoneD. They must be gone
        // afterwards, which shows that the lookup replaces the caller's rights instead of adding
        // to them.
        CSecuritySettingsAccessRights rights(0x12345678);
        rights.SetZoneRights(3, 0xFF);
        settings.GetAccessRightsForUser(c.token, rights);
        EXPECT_EQ(rights.GetWorldRights(), c.world);
        EXPECT_EQ(rights.GetZoneRights(0), 0u);
        // Zone indexes count from 0 for ZoneA, so index 1 is ZoneB and index 2 is ZoneC.
        EXPECT_EQ(rights.GetZoneRights(1), c.zoneB);
        EXPECT_EQ(rights.GetZoneRights(2), c.zoneC);
        EXPECT_EQ(rights.GetZoneRights(3), 0u);
    }
}

// AddNewUser refuses a name that is already there by returning null, and leaves the first entry's
// rights alone. AddAuthenticatedUser makes no such check, so two calls give two '*' entries.
// Entries are saved in the order they were added.
TEST(SecuritySettings, AddingAndChangingEntries)
{
    CSecuritySettings settings;
    EXPECT_NE(settings.AddNewUser("root", Rights::Full), nullptr);
    EXPECT_EQ(settings.AddNewUser("root", Rights::Refresh), nullptr);
    settings.AddAuthenticatedUser(Rights::Refresh);
    settings.AddAuthenticatedUser(Rights::Write);
    EXPECT_FALSE(settings.IsGuestAccountConfigured());
    EXPECT_NE(settings.AddNewUser("Guest", Rights::Refresh), nullptr);
    EXPECT_TRUE(settings.IsGuestAccountConfigured());
    EXPECT_EQ(SaveText(settings), "root: World=Full;\n*: World=Refresh;\n*: World=Write;\nGuest: World=Refresh;\n");

    CZVUserIdentity root;
    root.SetFromUserName("root");
    CZVUserIdentity authenticated;
    authenticated.SetAuthenticatedUser();
    CZVUserIdentity nobody;
    nobody.SetFromUserName("nobody");
    EXPECT_TRUE(settings.UpdateUserWorldRights(authenticated, Rights::Force)); // the first of the two
    // Index 3 is ZoneD, the last zone. Index 4 is out of range and is refused without touching the
    // entry, even though the user exists.
    EXPECT_TRUE(settings.UpdateUserZoneRights(root, 3, Rights::Write));
    EXPECT_FALSE(settings.UpdateUserZoneRights(root, 4, Rights::Write));
    EXPECT_FALSE(settings.UpdateUserWorldRights(nobody, Rights::Full));
    // Removes one match, not every match. The first '*' entry, which was just changed to Force,
    // goes, and the second one with Write stays.
    EXPECT_TRUE(settings.RemoveUser(authenticated));
    EXPECT_FALSE(settings.RemoveUser(nobody));
    EXPECT_EQ(SaveText(settings), "root: World=Full, ZoneD=Write;\n*: World=Write;\nGuest: World=Refresh;\n");
}

// The flag decides only whether the Guest entry is added; the root and '*' entries are the same in
// both cases.
TEST(SecuritySettings, ServerDefaultsGiveTheGuestRefreshOnly)
{
    struct Case {
        bool guest;
        char const* text;
    };
    Case const cases[] = {
        {true, "root: World=Full;\n*: World=Full;\nGuest: World=Refresh;\n"},
        {false, "root: World=Full;\n*: World=Full;\n"},
    };
    for (Case const& c : cases) {
        CSecuritySettings settings;
        settings.InitialiseForServer(c.guest);
        EXPECT_EQ(SaveText(settings), c.text);
        EXPECT_EQ(settings.IsGuestAccountConfigured(), c.guest);
        COutputLogToString log;
        // A guest limited to Refresh is no reason for a warning, and neither is a list without a
        // guest.
        EXPECT_EQ(settings.WarnAboutGuestChangeRights(&log), 0u);
    }
}

TEST(SecuritySettings, CurrentUserDefaults)
{
    std::string const me = CurrentUserName();
    ASSERT_FALSE(me.empty());
    CSecuritySettings settings;
    settings.InitialiseForCurrentUser();
    // When the tests run as root, the current user and root are the same name, and the list must
    // hold that name once. Any other user comes first, followed by root.
    std::string const expected = me == "root" ? "root: World=Full;\n*: World=Refresh;\n"
                                              : me + ": World=Full;\nroot: World=Full;\n*: World=Refresh;\n";
    EXPECT_EQ(SaveText(settings), expected);
    // Having World=Full in the list is not enough for this to be true.
    EXPECT_FALSE(settings.CanCurrentUserConfigureSecurity());
}

// The warning looks at the zones as well as at World: here World=Refresh is harmless and
// ZoneB=Write alone sets it off. It is advice and changes no rights.
TEST(SecuritySettings, GuestWithChangeRightsIsWarnedAbout)
{
    ZVTestTempDir dir;
    WriteFile(dir.File("user-rights.conf"), "Guest: World=Refresh, ZoneB=Write;\nop: World=Full;\n");
    CSecuritySettings settings;
    COutputLogToString log;
    settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, &log);
    EXPECT_NE(log.GetOutputLog().find("Warning 962: The guest entry 'Guest' grants World=Refresh, ZoneB=Write: "),
              std::string::npos)
        << log.GetOutputLog();
    // Loaded as written all the same.
    EXPECT_EQ(SaveText(settings), "Guest: World=Refresh, ZoneB=Write;\nop: World=Full;\n");

    // Refresh alone is fine.
    WriteFile(dir.File("user-rights.conf"), "Guest: World=Refresh;\n");
    // Without this the warning from the first load would still be found by the search below.
    log.Clear();
    bool changed = false;
    EXPECT_TRUE(settings.LoadTextFile(CZVFilePath(dir.File("user-rights.conf")), changed, &log));
    EXPECT_TRUE(changed);
    EXPECT_EQ(log.GetOutputLog().find("962"), std::string::npos) << log.GetOutputLog();
}

TEST(SecuritySettings, StartUpReadsTheTextFileKeepingGoodEntries)
{
    ZVTestTempDir dir;
    std::string const text = "a: World=Full;\nb: ZoneQ=Write;\n";
    WriteFile(dir.File("user-rights.conf"), text);
    CSecuritySettings settings;
    COutputLogToString log;
    settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, &log);
    EXPECT_EQ(SaveText(settings), "a: World=Full;\n");
    std::string const path = dir.File("user-rights.conf");
    // Compares the entire log, so an extra message fails the test too. The file's path takes the
    // place of the source name in front of the error position.
    EXPECT_EQ(log.GetOutputLog(), "InitializeSecuritySettings: " + dir.Path() + "\nReading '" + path + "'...\n" + path +
                                      "(2,4-9): error 960: User rights zone 'ZoneQ', invalid.\n");
    // The file is not rewritten.
    EXPECT_EQ(ReadFile(path), text);
}

// An empty text file is a valid list with no entries, unlike a missing one. No defaults are made,
// so even a confirmed root gets no rights, and neither file is filled or created. The null log
// shows that start-up works without one.
TEST(SecuritySettings, EmptyTextFileMeansNoRights)
{
    ZVTestTempDir dir;
    WriteFile(dir.File("user-rights.conf"), "");
    CSecuritySettings settings;
    settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, nullptr);
    EXPECT_TRUE(settings.GetUsers().empty());
    CSecuritySettingsAccessRights rights;
    CZVUserAccessToken token;
    token.SetSpecifiedUser(CZVSecureWString("root"));
    token.ConfirmSpecifiedUser();
    settings.GetAccessRightsForUser(&token, rights);
    EXPECT_EQ(rights, CSecuritySettingsAccessRights());
    EXPECT_EQ(ReadFile(dir.File("user-rights.conf")), "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("Rights.zvusr")));
}

// Covers the four identity types as they appear in the file: 0 is the guest, 1 every authenticated
// user, 2 a named user and 3 a group. Missing zone masks count as no rights, as for the Guest
// entry with its empty list.
TEST(SecuritySettings, StartUpConvertsTheBinaryFile)
{
    ZVTestTempDir dir;
    // The extra mask in the staff entry has to be read past as well as dropped. Otherwise the
    // Guest entry that follows it would be read from the wrong place.
    BinaryFile()
        .U16(1)
        .U32(4)
        .Entry(2, "op", Rights::Write | Rights::Refresh, {0, Rights::Force, 0, 0})
        .Entry(1, "", Rights::Refresh, {0, 0, 0, 0})
        .Entry(3, "staff", 0, {0, 0, 0, Rights::Configure, Rights::Full}) // a fifth mask is dropped
        .Entry(0, "Guest", Rights::Refresh, {})
        .WriteTo(dir.File("Rights.zvusr"));
    CSecuritySettings settings;
    COutputLogToString log;
    settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, &log);
    std::string const text = "op: World=Refresh+Write, ZoneB=Force;\n*: World=Refresh;\n"
                             "@staff: World=None, ZoneD=Configure;\nGuest: World=Refresh;\n";
    EXPECT_EQ(SaveText(settings), text);
    EXPECT_EQ(ReadFile(dir.File("user-rights.conf")), text);
    // The temporary name must not be left behind once the text file is in place.
    EXPECT_FALSE(std::filesystem::exists(dir.File("user-rights.conf.tmp")));
    EXPECT_NE(log.GetOutputLog().find("Saving file '" + dir.File("user-rights.conf") + "'..."), std::string::npos);

    // The next start reads the text file (the binary file is ignored).
    std::filesystem::remove(dir.File("Rights.zvusr"));
    // With the binary file gone, a fresh object can get equal settings only from the converted
    // text file.
    CSecuritySettings again;
    again.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, nullptr);
    EXPECT_TRUE(again == settings);
}

// An unusable binary file is treated like a missing one: the log gives the reason, and the
// defaults are put in place and saved as text. The next start then finds a text file.
TEST(SecuritySettings, StartUpMakesDefaultsWithoutAUsableBinaryFile)
{
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes; // empty: no file
        char const* logged;
    };
    BinaryFile const version2 = BinaryFile().U16(2).U32(0);
    // The header promises two entries and the data ends after one. That first entry is well
    // formed, yet it must not be kept.
    BinaryFile const truncated = BinaryFile().U16(1).U32(2).Entry(2, "op", Rights::Full, {0, 0, 0, 0});
    BinaryFile const badType = BinaryFile().U16(1).U32(1).Entry(9, "op", Rights::Full, {0, 0, 0, 0});
    // The zone count 0xFFFFFFFF is -1 as a signed number. It has to be rejected and not taken for
    // an empty list or a huge one.
    BinaryFile const negativeZones = BinaryFile().U16(1).U32(1).U8(2).Str("op").U32(1).U32(0xFFFFFFFF);
    Case const cases[] = {
        {"no file", {}, "... could not open file."},
        {"version 2", version2.bytes, "... invalid file format"},
        {"cut short", truncated.bytes, "... invalid file format"},
        {"unknown identity type", badType.bytes, "... invalid file format"},
        {"negative zone count", negativeZones.bytes, "... invalid file format"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempDir dir;
        if (!c.bytes.empty())
            BinaryFile{c.bytes}.WriteTo(dir.File("Rights.zvusr"));
        CSecuritySettings settings;
        COutputLogToString log;
        settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, &log);
        std::string const defaults = "root: World=Full;\n*: World=Full;\nGuest: World=Refresh;\n";
        EXPECT_EQ(SaveText(settings), defaults);
        EXPECT_EQ(ReadFile(dir.File("user-rights.conf")), defaults);
        std::string const& text = log.GetOutputLog();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_NE(text.find("Create default user rights."), std::string::npos) << text;
    }
}

TEST(SecuritySettings, UnreadableTextFileIsNeitherReplacedNorDefaulted)
{
    ZVTestTempDir dir;
    // A link to itself cannot be opened, even by root.
    std::filesystem::create_symlink("user-rights.conf", dir.File("user-rights.conf"));
    // This binary file is valid and would give every authenticated user full rights. If an
    // unreadable text file were treated as a missing one, the conversion would bring those rights
    // in, and the check for an empty list would fail.
    BinaryFile().U16(1).U32(1).Entry(1, "", Rights::Full, {0, 0, 0, 0}).WriteTo(dir.File("Rights.zvusr"));
    CSecuritySettings settings;
    COutputLogToString log;
    settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, &log);
    EXPECT_TRUE(settings.GetUsers().empty());
    // Saving puts a new file under this name, so a link that is still here shows that nothing was
    // saved over it.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("user-rights.conf")));
    EXPECT_NE(log.GetOutputLog().find("Reading '" + dir.File("user-rights.conf") + "' failed: "), std::string::npos)
        << log.GetOutputLog();
}

// The rows run in order on one settings object, and each starts from what the row before it left.
// The first three must leave "a" in place, and "emptied" needs the entries loaded by the row above
// it. Moving a row changes what it tests.
TEST(SecuritySettings, ReloadTakesTheWholeFileOrNothing)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("user-rights.conf");
    WriteFile(path, "a: World=Full;\n");
    CSecuritySettings settings;
    settings.InitialiseSecuritySettings(CZVFilePath(dir.Path()), true, true, nullptr);
    ASSERT_EQ(SaveText(settings), "a: World=Full;\n");

    struct Case {
        char const* name;
        char const* text; // null: no file
        bool ok;
        bool changed;
        char const* saved;
        char const* logged;
    };
    // Changes are judged by the parsed entries and not by the text: the first row differs in its
    // comment and blanks, and still counts as unchanged.
    Case const cases[] = {
        {"same entries", "# same\na : World = Full ;", true, false, "a: World=Full;\n", "... no changes found"},
        {"one bad entry among good ones", "b: World=Full;\nc: World=Flying;\n", false, false, "a: World=Full;\n",
         "error 101: Found 'Flying' when expecting 'User Right'."},
        {"missing file", nullptr, false, false, "a: World=Full;\n", "... could not open file."},
        {"new entries", "b: World=Refresh;\n@ops: ZoneA=Write;\n", true, true,
         "b: World=Refresh;\n@ops: World=None, ZoneA=Write;\n", "User rights:\nb: World=Refresh\n@ops: World=None, ZoneA=Write\n"},
        {"emptied", "", true, true, "", "User rights:\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous row, so that a null text really means a missing file.
        std::filesystem::remove(path);
        if (c.text != nullptr)
            WriteFile(path, c.text);
        COutputLogToString log;
        // Starts as true, so the rows that expect false show that the load sets the flag even when
        // it fails.
        bool changed = true;
        EXPECT_EQ(settings.LoadTextFile(CZVFilePath(path), changed, &log), c.ok);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(SaveText(settings), c.saved);
        // rfind with position 0 can match only at the start, so this checks that the log begins
        // with the loading line.
        EXPECT_EQ(log.GetOutputLog().rfind("Loading file '" + path + "'...\n", 0), 0u) << log.GetOutputLog();
        EXPECT_NE(log.GetOutputLog().find(c.logged), std::string::npos) << log.GetOutputLog();
    }
}

TEST(SecuritySettings, BinaryReloadAndSave)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("Rights.zvusr");
    CSecuritySettings original;
    // AddNewUser returns the new entry, which lets the zone be set directly. Index 2 is ZoneC, the
    // third mask in the expected bytes.
    original.AddNewUser("op", Rights::Write)->GetAccessRights().SetZoneRights(2, Rights::Force);
    original.AddNewUser("Guest", Rights::Refresh);
    COutputLogToString log;
    ASSERT_TRUE(original.SaveBinaryFile(CZVFilePath(path), &log)) << log.GetOutputLog();
    // The writer puts out four zone masks for each entry, even when they are all zero, as for
    // Guest.
    BinaryFile expected = BinaryFile()
                              .U16(1)
                              .U32(2)
                              .Entry(2, "op", Rights::Write, {0, 0, Rights::Force, 0})
                              .Entry(0, "Guest", Rights::Refresh, {0, 0, 0, 0});
    EXPECT_EQ(ReadFile(path), std::string(expected.bytes.begin(), expected.bytes.end()));

    CSecuritySettings loaded;
    bool changed = false;
    EXPECT_TRUE(loaded.LoadBinaryFile(CZVFilePath(path), changed, &log));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(loaded == original);
    // The flag is still true from the first load. Loading equal content has to succeed and set it
    // back to false.
    EXPECT_TRUE(loaded.LoadBinaryFile(CZVFilePath(path), changed, &log));
    EXPECT_FALSE(changed);

    // A damaged file changes nothing.
    WriteFile(path, std::string(expected.bytes.begin(), expected.bytes.end() - 3));
    log.Clear();
    EXPECT_FALSE(loaded.LoadBinaryFile(CZVFilePath(path), changed, &log));
    EXPECT_NE(log.GetOutputLog().find("... invalid file format"), std::string::npos);
    EXPECT_TRUE(loaded == original);

    log.Clear();
    // The parent directory does not exist, so the file cannot be opened for writing.
    EXPECT_FALSE(original.SaveBinaryFile(CZVFilePath(dir.File("missing/Rights.zvusr")), &log));
    EXPECT_NE(log.GetOutputLog().find("Error opening file"), std::string::npos);
}

TEST(SecuritySettings, SavingReplacesTheTextFileInOneStep)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("user-rights.conf");
    WriteFile(path, "old: World=Full;\n");
    // The second name keeps the old file reachable. Had the save written into the existing file,
    // old-copy would show the new text as well.
    std::filesystem::create_hard_link(path, dir.File("old-copy"));

    CSecuritySettings settings;
    settings.InitialiseForServer(false);
    COutputLogToString log;
    ASSERT_TRUE(settings.SaveTextFile(CZVFilePath(path), &log)) << log.GetOutputLog();
    EXPECT_EQ(ReadFile(path), "root: World=Full;\n*: World=Full;\n");
    // A new file took the name: the old one was never written into.
    EXPECT_EQ(ReadFile(dir.File("old-copy")), "old: World=Full;\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // Where nothing can be written the old file stays.
    log.Clear();
    EXPECT_FALSE(settings.SaveTextFile(CZVFilePath(dir.File("missing/user-rights.conf")), &log));
    EXPECT_NE(log.GetOutputLog().find("Error opening file"), std::string::npos) << log.GetOutputLog();
}

TEST(SecuritySettings, EntriesPrintAsLogLines)
{
    CSecuritySettings settings;
    // A zone is printed when its mask is not zero, even if no bit in it has a name. That is why
    // ZoneA appears as None here, while zones with a zero mask are left out.
    settings.AddNewUser("op", Rights::Refresh | 0x80)->GetAccessRights().SetZoneRights(0, 0x80);
    COutputLogToString log;
    settings.Print(&log);
    // Unnamed bits have no name; such a mask still reads back.
    EXPECT_EQ(log.GetOutputLog(), "op: World=Refresh, ZoneA=None\n");
}

}  // namespace ZV_TEST_FILE_ID
