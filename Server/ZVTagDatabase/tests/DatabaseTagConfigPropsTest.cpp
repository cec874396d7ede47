/*
 * Exercises how a database reads, writes, records and enumerates tag configuration properties,
 * using small tag types registered at namespace scope. One fixture builds and starts a database
 * with a Plant folder and a template linked to two copies, writes properties through the
 * database's requests and reads them back from the tags. The tracking events and the error log are
 * shared state: taking the events empties them, while errors pile up until cleared, so tests drain
 * or clear both before the step they check. A second fixture holds a single plug-in tag and
 * follows enumerations that the database hands on to the tag's task, whose answer comes back
 * through a recording callback.
 */
#include "ConfigFileTestSupport.h"

#include "ClientAccessContext.h"
#include "ClientTagPropertyLocation.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "FakePlugin.h"
#include "IODataSource.h"
#include "EventRecordTestSupport.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "PropertySet.h"
#include "RecordingRequestCallback.h"
#include "TagConfigSummary.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "TagDatabaseModule.h"
#include "Value.h"
#include "TagPropertyEnumeration.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTagReferenceFilter.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// A station with a plain setting and a password.
MetadataTagType g_Station(g_TagDatabaseModule, "CfgPropStation", 100, MetadataTagBase(), nullptr, 0, "help/station",
                          0);
// The default 1.5 is what the tests expect wherever a write was refused. M.S also keeps it, since
// its override is set before the template's value changes.
CZVObjPropertyType g_StationSetpoint(g_Station, "Setpoint", 100, nullptr, 7301, 0x1, CValue(1.5));
// A numeric default makes this an unsigned number, which is why the text "fast" is refused for it
// below.
CZVObjPropertyType g_StationMode(g_Station, "Mode", 100, nullptr, 7302, 0x1, CValue(uint32_t(0)));
CZVObjPropertyTypePassword g_StationPassword(g_Station, "Password", 100, nullptr, 7303, 0x1);

// A panel referring to a station.
MetadataTagType g_Panel(g_TagDatabaseModule, "CfgPropPanel", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// The type named here decides what a browse of this property offers when the request's own filter
// names no type.
CZVObjPropertyTypeRef g_PanelStation(g_Panel, "Station", 100, nullptr, 7304, 0x1, "CfgPropStation");

// I/O data sources: one whose type tells the address of its items from its
// configuration, one whose type does not.
MetadataTagType g_TableSource(g_TagDatabaseModule, "CfgPropTableSource", 100, MetadataTagBase(), nullptr, 0, nullptr,
                              0);
MetadataTagType g_QuietSource(g_TagDatabaseModule, "CfgPropQuietSource", 100, MetadataTagBase(), nullptr, 0, nullptr,
                              0);
// The answer is the same for any configuration. Both numbers differ from the 9 that the tests
// preset, so a test can tell that they were passed through.
bool TableAddress(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    addressFlags = 0x21;
    return true;
}
// The comma expression runs the registration during static initialisation and yields true. It must
// stay below g_TableSource, because objects in one source file are initialised in the order of
// their definition.
bool const g_TableSourceRegistered = (IODataSource::RegisterAddressMetadata(g_TableSource, TableAddress), true);

// Data points naming a source: one with the table icon (7), one without.
void NoSizes(unsigned int, unsigned int& configuration, unsigned int& data)
{
    configuration = data = 0;
}
CBaseTag* NoRunTimeTag(TagCreationContext&)
{
    // Points of this type therefore have no run-time tag to ask, and an enumeration the database
    // cannot answer itself has to fail.
    return nullptr;
}
MetadataTagType g_TablePoint(g_TagDatabaseModule, "CfgPropTablePoint", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_TablePointSource(g_TablePoint, "IODataSource", 100, nullptr, 7310, 0x1, CValue("", ET_STRING));
CZVObjPropertyType g_TablePointItem(g_TablePoint, "IOItemName", 100, nullptr, 7311, 0x1, CValue("", ET_STRING));
// The icon changes the kind reported for item names: with the same source, a CfgPropTablePoint
// gives 6 where a CfgPropPoint gives the source's own 4.
MetadataTagTypeCreatable g_TablePointCreatable(g_TablePoint, static_cast<TagIcon>(7), NoSizes, NoRunTimeTag);
MetadataTagType g_Point(g_TagDatabaseModule, "CfgPropPoint", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// The table point and this type declare the same two property names, so one test can drive both
// and only the icon differs.
CZVObjPropertyType g_PointSource(g_Point, "IODataSource", 100, nullptr, 7312, 0x1, CValue("", ET_STRING));
CZVObjPropertyType g_PointItem(g_Point, "IOItemName", 100, nullptr, 7313, 0x1, CValue("", ET_STRING));

// A running database holding

//   Plant { Station }, T (template) { S }, L and M (linked to T; M.S
//   overrides "Setpoint").
struct ConfigProps : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    // Shared by the helpers and the tests. Messages are compared as a whole log, so a test clears
    // it before the request it checks.
    CErrorLogToString errors;

    ConfigProps()
    {
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Tag(*plant, g_Station, "Station");
        Tag(*plant, g_Panel, "Panel");
        Tag(*plant, g_TableSource, "Src");
        Tag(*plant, g_QuietSource, "Quiet");
        Tag(*plant, g_TablePoint, "Table");
        Tag(*plant, g_Point, "Point");
        CDatabaseTagFolder* templateFolder = Folder(db, "T");
        templateFolder->SetTemplateStatus(true);
        Tag(*templateFolder, g_Station, "S");
        // L and M are given no S of their own here. The link to T supplies it, and the override
        // below and the tests then find L.S and M.S by name.
        Folder(db, "L")->LinkToTemplateFolder(templateFolder, newTags, changes);
        Folder(db, "M")->LinkToTemplateFolder(templateFolder, newTags, changes);
        db.LinkFoldersToTemplates(false);
        db.InitialiseBlankDatabase();
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
        CValue value;
        // Overriding keeps the value M.S has at this moment, 1.5, and cuts it off from later
        // changes of T.S.
        EXPECT_TRUE(db.SetTagConfigPropOverride(admin, "M.S", "Setpoint", true, value, errors));
        // The override above is itself a configuration change. Draining its events and resetting
        // the modified flag lets each test start with nothing recorded and nothing to save.
        Events();
        db.SetConfigurationModifiedButNotSaved(false);
    }
    // Some tests shut the database down themselves, so this can be the second call.
    ~ConfigProps() override { db.ShutdownDatabaseInstance(); }

    double Setpoint(std::string const& fullName)
    {
        // No test expects -1, so a read that leaves the value alone shows up as a mismatch. The
        // name must belong to an existing tag, as the tag found is used directly.
        double value = -1;
        db.FindTagByFullName(fullName)->GetPropertyValue(378, "Setpoint", value);
        return value;
    }
    // An enumeration without a filter, current value or callback.
    struct Enumeration {
        uint8_t m_Result = 99;
        // The 9 in kind and flags matches no expected answer. A test that expects 0 thereby proves
        // that the request writes both, even when the enumeration fails.
        uint8_t m_Kind = 9;
        uint8_t m_Flags = 9;
    };
    Enumeration Enumerate(std::string const& fullName, std::string const& property, uint8_t mode)
    {
        CZVTagReferenceFilter const none;
        Enumeration answer;
        CTagPropertyEnumeration enumeration;
        // The call returns true even for an enumeration that fails. The outcome is in m_Result,
        // and the reason is in the error log.
        EXPECT_TRUE(db.GetTagConfigPropEnum(admin, fullName, property, none, "", mode, answer.m_Kind, answer.m_Flags,
                                            enumeration, answer.m_Result, errors, nullptr, {}));
        return answer;
    }
    // The texts of the tracking events logged since the last call.
    std::vector<std::string> Events() { return TakeTrackingEvents(drivers, false); }
    // Names and values are parallel lists and the count is taken from the names, so there must be
    // at least as many values. Refusals are added to the fixture's error log.
    bool Set(std::string const& fullName, std::vector<std::string> const& names, std::vector<CValue> const& values,
             CClientAccessContext const& client)
    {
        return db.SetTagConfigProps(client, fullName, static_cast<int>(names.size()), names.data(), values.data(),
                                    errors);
    }
};

TEST_F(ConfigProps, ReadGivesThePropertiesHelpLinkAndSummary)
{
    CPropertySet set;
    std::string help;
    CTagConfigSummary summary;
    ASSERT_TRUE(db.GetTagConfigProps(admin, "Plant.Station", set, help, summary, errors));
    // The help link comes from the registration of the tag's type, not from the tag.
    EXPECT_EQ(help, "help/station");
    EXPECT_EQ(summary.GetFullTagName(), "Plant.Station");

    EXPECT_FALSE(db.GetTagConfigProps(admin, "Plant.Nothing", set, help, summary, errors));
    // The log was not cleared in between, so an exact match also proves that the successful read
    // above logged nothing.
    EXPECT_EQ(errors.GetErrorLog(), "Tag 'Plant.Nothing', not found.\n");
}

TEST_F(ConfigProps, OnlyChangedValuesAreRecorded)
{
    // The value it already has: nothing happens.
    ASSERT_TRUE(Set("Plant.Station", {"Setpoint"}, {CValue(1.5)}, admin));
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(db.IsConfigurationModifiedAndNotSaved());

    // A refused value refuses the request: the other values are not set
    // either, whatever their order.
    using Names = std::vector<std::string>;
    using Values = std::vector<CValue>;
    // Each request pairs an acceptable value with one that must be refused: a text for a number,
    // an unknown property, and a NaN. The last names Setpoint twice, so its valid 4.0 comes first
    // and must still not be applied.
    for (auto const& [names, values] :
         {std::pair {Names {"Mode", "Setpoint"}, Values {CValue("fast", ET_STRING), CValue(4.0)}},
          std::pair {Names {"Setpoint", "Nothing"}, Values {CValue(4.0), CValue(1)}},
          std::pair {Names {"Setpoint", "Setpoint"}, Values {CValue(4.0), CValue(std::nan(""))}}}) {
        errors.ClearErrorLog();
        EXPECT_FALSE(Set("Plant.Station", names, values, admin));
        EXPECT_NE(errors.GetErrorLog(), "");
        // Still the default: had the request been applied value by value, the second and third
        // cases would leave 4 here.
        EXPECT_EQ(Setpoint("Plant.Station"), 1.5) << errors.GetErrorLog();
        EXPECT_TRUE(Events().empty());
        EXPECT_FALSE(db.IsConfigurationModifiedAndNotSaved());
    }

    errors.ClearErrorLog();
    // The same 4.0 that was dropped with the refused requests is accepted on its own.
    ASSERT_TRUE(Set("Plant.Station", {"Setpoint"}, {CValue(4.0)}, admin)) << errors.GetErrorLog();
    EXPECT_EQ(Events(), std::vector<std::string>{"Properties modified: Setpoint=4"});
    EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved());
}

TEST_F(ConfigProps, APasswordIsNeverRecordedInClear)
{
    char const* const secret = "hunter2-secret";
    for (ElementaryType type : {ET_STRING, ET_WSTRING}) {
        // The type's number serves as the Mode value and also picks the last letter of the
        // password. Both properties thus change in each round, which matters because unchanged
        // values are not recorded.
        ASSERT_TRUE(Set("Plant.Station", {"Mode", "Password"},
                        {CValue(uint32_t(type)), CValue((std::string(secret) + char('a' + type)).c_str(), type)}, admin));
        std::vector<std::string> const events = Events();
        ASSERT_EQ(events.size(), 1u);
        // The mask has eight characters while the password has fifteen, so its length is not given
        // away either.
        EXPECT_EQ(events[0], "Properties modified: Mode=" + std::to_string(unsigned(type)) + ", Password=********");
        EXPECT_EQ(events[0].find("hunter2"), std::string::npos);
    }
    // The server's own log is a separate output from the tracking events and must not hold the
    // password either.
    EXPECT_EQ(log.GetOutputLog().find("hunter2"), std::string::npos);
}

TEST_F(ConfigProps, ATemplateChangeReachesTheCopiesThatDoNotOverrideIt)
{
    // Only the template is written. L.S follows it to 9, while M.S stays at 1.5 because the
    // fixture overrode the property there.
    ASSERT_TRUE(Set("T.S", {"Setpoint"}, {CValue(9.0)}, admin));
    EXPECT_EQ(Setpoint("T.S"), 9.0);
    EXPECT_EQ(Setpoint("L.S"), 9.0);
    EXPECT_EQ(Setpoint("M.S"), 1.5);

    // Clearing the override takes the template's value again.
    CValue value;
    ASSERT_TRUE(db.SetTagConfigPropOverride(admin, "M.S", "Setpoint", false, value, errors));
    // Clearing an override hands back the value now in force, so the caller learns the template's
    // 9 without another read.
    EXPECT_EQ(value.GetLREAL(), 9.0);
    EXPECT_EQ(Setpoint("M.S"), 9.0);
}

TEST_F(ConfigProps, RefusalsNameTheirReason)
{
    // This client may refresh but not configure, which separates a refusal for rights from one for
    // a missing tag.
    CClientAccessContext viewer("viewer", Rights::Refresh);
    CValue value;
    // Each request is wrapped in a function so that it runs inside the loop, after the log has
    // been cleared, and not while the table is being built.
    struct Case {
        char const* what;
        std::function<bool()> run;
        char const* message;
    } const cases[] = {
        {"missing tag", [&] { return Set("Plant.Nothing", {"Setpoint"}, {CValue(2.0)}, admin); },
         "Tag 'Plant.Nothing', not found."},
        {"no right", [&] { return Set("Plant.Station", {"Setpoint"}, {CValue(2.0)}, viewer); },
         "Tag 'Plant.Station', you do not have the access rights to make configuration changes."},
        {"override of an unlinked tag",
         [&] { return db.SetTagConfigPropOverride(admin, "Plant.Station", "Setpoint", true, value, errors); },
         "Tag 'Plant.Station', not linked to a template."},
        {"override of an unknown property",
         [&] { return db.SetTagConfigPropOverride(admin, "L.S", "Nothing", true, value, errors); },
         "Property 'Nothing', not found."},
    };
    for (Case const& c : cases) {
        errors.ClearErrorLog();
        EXPECT_FALSE(c.run()) << c.what;
        // An exact comparison with one line end: a refusal logs its one reason and nothing more.
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n") << c.what;
    }
    // Checked before the shutdown, while the tag can still be read. The refused writes of 2 must
    // have left both the value and the modified flag alone.
    EXPECT_EQ(Setpoint("Plant.Station"), 1.5);
    EXPECT_FALSE(db.IsConfigurationModifiedAndNotSaved());

    db.ShutdownDatabaseInstance();
    errors.ClearErrorLog();
    // The request is valid and comes from the client with full rights, so only the stopped
    // database can be the reason for the refusal.
    EXPECT_FALSE(Set("Plant.Station", {"Setpoint"}, {CValue(2.0)}, admin));
    EXPECT_EQ(errors.GetErrorLog(), "The database is not in the Run state.\n");
}

TEST_F(ConfigProps, AConfigurationTextSetsThePropertiesItNames)
{
    // The setpoint is the value expected afterwards. The event quotes the configuration text as it
    // was given, unlike property writes, which are recorded in the form Setpoint=4.
    struct Case {
        char const* text;
        bool ok;
        double setpoint;
        char const* event; // "" for none
    } const cases[] = {
        {"Setpoint := 2.5 Mode := 3", true, 2.5, "Properties modified: Setpoint := 2.5 Mode := 3"},
        // Saved data states are read past and change nothing.
        {"SavedDataState := 'AAAA' Setpoint := 3.5", true, 3.5,
         "Properties modified: SavedDataState := 'AAAA' Setpoint := 3.5"},
        // A text refused for any entry, even an unknown property's warning
        // or the last token, changes nothing.
        {"Nothing := 1 Setpoint := 4.5", false, 1.5, ""},
        {"Setpoint := ", false, 1.5, ""},
        {"Setpoint := 5.5 ;", false, 1.5, ""},
        {"Setpoint := 5.5 Mode := 9x", false, 1.5, ""},
        {"Setpoint := 1e999", false, 1.5, ""},
    };
    // Among the refused texts, 1e999 is well formed but lies beyond the range of a double, which
    // ends near 1.8e308. It must be refused, not stored as infinity.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts back the starting value so that a refused text can be recognised by 1.5. The event
        // of this reset is drained next, or it would be counted with the case's own.
        ASSERT_TRUE(Set("Plant.Station", {"Setpoint"}, {CValue(1.5)}, admin));
        Events();
        CErrorLogToString textErrors;
        EXPECT_EQ(db.SetTagConfiguration(admin, "Plant.Station", c.text, textErrors), c.ok);
        // The log must be empty exactly when the text is accepted: a refusal gives a reason, and
        // an accepted text leaves no warning.
        EXPECT_EQ(textErrors.GetErrorLog().empty(), c.ok) << textErrors.GetErrorLog();
        EXPECT_EQ(Setpoint("Plant.Station"), c.setpoint);
        EXPECT_EQ(Events(), *c.event == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }

    errors.ClearErrorLog();
    EXPECT_FALSE(db.SetTagConfiguration(admin, "Plant.Nothing", "Setpoint := 1", errors));
    EXPECT_EQ(errors.GetErrorLog(), "Tag 'Plant.Nothing', not found.\n");
}

// A password given in the clear is kept only as a password value under the
// master key: the tag holds the value, the configuration file never the
// clear text, and client reads of the property give the mask.
TEST_F(ConfigProps, APasswordIsStoredEncryptedAndReadMasked)
{
    ZVTestTempDir keyFolder;
    {
        // The write lock covers just the creation of the key and is released at the end of the
        // block, before the requests below.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        db.GetTagManager().InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
    }
    // The tag manager owns the key. The reference can only be taken once the key has been
    // initialised above, and the decoding helper below relies on it.
    PasswordMasterKey const& key = *db.GetTagManager().GetPasswordMasterKey();
    std::string const secret = "hunter2-secret";
    // Reads the text straight from the tag, past the masking that clients get.
    auto held = [&] {
        std::string text;
        db.FindTagByFullName("Plant.Station")->GetPropertyValue(378, "Password", text);
        return text;
    };
    // Reverses the storage in two steps, decoding the text and then decrypting it with the
    // server's key. A failure of either gives a marker that equals none of the passwords used
    // here, so the comparison fails visibly.
    auto opened = [&](std::string const& text) {
        PasswordValue value;
        CZVSecureWString clear;
        if (!value.SetFromBase64String(text) || value.GetPassword(key, clear) != PasswordValue::PasswordOK)
            return std::string("(not a password value)");
        return std::string(clear.Get(), clear.Length());
    };
    // Takes the route of a client: the property's path is resolved to a location, and the value is
    // read through that location.
    auto read = [&] {
        ClientTagPropertyLocation location;
        CValue value;
        uint16_t quality = 0;
        EXPECT_TRUE(db.FindClientPropertyLocation("Plant.Station.<Configuration>.Password", location));
        EXPECT_EQ(db.GetPropertyFromClientLocation(location, value, quality, nullptr), CDatabase::ReadOk);
        std::string text;
        value.GetStringValue(text);
        return text;
    };

    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue(secret.c_str(), ET_WSTRING)}, admin)) << errors.GetErrorLog();
    // Kept so that setting the same password again can be compared with the exact stored text.
    std::string const stored = held();
    EXPECT_EQ(stored.find(secret), std::string::npos);
    EXPECT_EQ(opened(stored), secret);
    EXPECT_EQ(read(), CDatabase::kMaskedPassword);
    Events();

    // The same password again changes nothing; a value a configuration
    // client encrypted under the key is kept as it came.
    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue(secret.c_str(), ET_WSTRING)}, admin));
    EXPECT_EQ(held(), stored);
    EXPECT_TRUE(Events().empty());
    PasswordValue fromClient;
    ASSERT_TRUE(fromClient.SetPassword(key, true, CZVSecureWString("other-one")));
    CTextOutputString clientText;
    fromClient.ToBase64String(clientText);
    // The text is already a password value under this server's key, so the tag must hold it
    // character for character. Encrypting it once more would make the encoded text the password.
    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue(clientText.GetString().c_str(), ET_WSTRING)}, admin));
    EXPECT_EQ(held(), clientText.GetString());
    EXPECT_EQ(opened(held()), "other-one");

    // A value another installation's key made is kept too (encrypted again,
    // its text would become the password); a password that is merely
    // Base64, as generated tokens are, is still a password.
    ZVTestTempDir otherFolder;
    PasswordMasterKey other;
    other.InitialiseKeyInFolder(CZVFilePath(otherFolder.Path()));
    PasswordValue foreign;
    // This value is made with a key from another folder, which the server's key cannot be expected
    // to open. The check below therefore compares the stored text and does not decrypt it.
    ASSERT_TRUE(foreign.SetPassword(other, true, CZVSecureWString("elsewhere")));
    CTextOutputString foreignText;
    foreign.ToBase64String(foreignText);
    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue(foreignText.GetString().c_str(), ET_WSTRING)}, admin));
    EXPECT_EQ(held(), foreignText.GetString());
    std::string const token = "c2VjcmV0LXRva2VuLTMyYnl0ZXMtbG9uZy0xMjM0NTY=";
    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue(token.c_str(), ET_WSTRING)}, admin));
    // Had the token been taken for a password value and kept as it came, decoding would return the
    // marker. Getting the token back proves that it was encrypted.
    EXPECT_EQ(opened(held()), token);

    // Saved: neither password is in the file, in UTF-8 or UTF-16, and only
    // the server's user may read it.
    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue(secret.c_str(), ET_WSTRING)}, admin));
    ASSERT_TRUE(db.SaveDatabaseConfiguration()) << log.GetOutputLog();
    std::string const file = ZVTestReadFile(ConfigPath());
    for (std::string const& clear : {secret, std::string("other-one")}) {
        // Little-endian UTF-16 built by hand: a zero byte follows each ASCII character, so the 14
        // characters of the secret become 28 bytes.
        std::string wide;
        for (char c : clear)
            wide += std::string{c, '\0'};
        EXPECT_EQ(file.find(clear), std::string::npos) << clear;
        EXPECT_EQ(file.find(wide), std::string::npos) << clear;
    }
    struct stat status {};
    ASSERT_EQ(::stat(ConfigPath().c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions. 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A copy of the tag in the configuration text form carries the password
    // value, never the password.
    CTextOutputString copy;
    CTagConfigSummary summary;
    ASSERT_TRUE(db.CopyContent("Plant.Station", 378, false, copy, summary, errors)) << errors.GetErrorLog();
    EXPECT_EQ(copy.GetString().find(secret), std::string::npos) << copy.GetString();
    // The copy must contain exactly the text the tag holds, so the password is carried along in
    // encrypted form and not dropped.
    EXPECT_NE(copy.GetString().find(held()), std::string::npos) << copy.GetString();

    // An empty password is stored as empty text, not as an encrypted value, and clients read it as
    // empty instead of the mask. They can thus tell that no password is set.
    ASSERT_TRUE(Set("Plant.Station", {"Password"}, {CValue("", ET_WSTRING)}, admin));
    EXPECT_EQ(held(), "");
    EXPECT_EQ(read(), "");
}

TEST_F(ConfigProps, AConfigurationTextRecordsPasswordsMasked)
{
    // A null event marks a text that is refused and so records nothing. In the second row the
    // closing semicolon is the cause: the same text without it is accepted after the loop.
    struct Case {
        char const* text;
        char const* event;
    } const cases[] = {
        {"Password := 'hunter2' Mode := 1", "Properties modified: Password := ******** Mode := 1"},
        {"Mode:=2\r\n(* note *) Password:=\"hunter2\";", nullptr},
        {"Password := STRING#'hunter2'", "Properties modified: Password := ********"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        CErrorLogToString textErrors;
        // The result is not checked here, because the number of events already tells whether the
        // text was applied. The third text is recorded although it gives the password that the
        // first one set.
        db.SetTagConfiguration(admin, "Plant.Station", c.text, textErrors);
        std::vector<std::string> const events = Events();
        ASSERT_EQ(events.size(), c.event != nullptr ? 1u : 0u) << textErrors.GetErrorLog();
        if (c.event != nullptr)
            EXPECT_EQ(events[0], c.event);
    }
    ASSERT_TRUE(db.SetTagConfiguration(admin, "Plant.Station", "Mode:=2\r\n(* note *) Password:=\"hunter2\"", errors))
        << errors.GetErrorLog();
    // The text as read: line ends come out as LF.
    EXPECT_EQ(Events(), std::vector<std::string>{"Properties modified: Mode:=2\n(* note *) Password:=********"});
    EXPECT_EQ(log.GetOutputLog().find("hunter2"), std::string::npos);
}

TEST_F(ConfigProps, EnumerationsAnswerWhatTheDatabaseKnows)
{
    // One leading dot means the folder of the asking tag and two mean the level above, so for
    // Plant.Panel the text .Nothing is reported as Plant.Nothing. In mode 0 the current value
    // names the folder to list. In mode 1 it names a tag whose neighbours are listed: .Station
    // gives ..Plant and .Station.
    struct Case {
        char const* tag;
        char const* property;
        char const* filterType;
        char const* current;
        uint8_t mode;
        uint8_t result;
        char const* message;           // "" for none
        std::vector<std::string> values;
    } const cases[] = {
        // Stations below the panel's folder, named relative to the panel.
        {"Plant.Panel", "Station", "", "..Plant", 0, CDatabase::EnumAnswered, "", {".Station"}},
        {"Plant.Panel", "Station", "", "", 0, CDatabase::EnumAnswered, "", {"..L", "..M", "..Plant", "..T"}},
        {"Plant.Panel", "Station", "", ".Nothing", 0, CDatabase::EnumFailed, "Tag 'Plant.Nothing', not found.", {}},
        {"Plant.Panel", "Station", "", ".Station", 0, CDatabase::EnumFailed,
         "Tag 'Plant.Station', is not a folder tag.", {}},
        {"Plant.Panel", "Station", "", ".Station", 1, CDatabase::EnumAnswered, "", {"..Plant", ".Station"}},
        {"Plant.Panel", "Station", "", ".Nothing", 1, CDatabase::EnumFailed, "Tag 'Plant.Nothing', not found.", {}},
        // The filter names the type for any property.
        {"Plant.Station", "Mode", "CfgPropStation", "Plant", 0, CDatabase::EnumAnswered, "", {".Station"}},
        {"Plant.Nothing", "Station", "", "", 0, CDatabase::EnumTagNotFound, "Tag 'Plant.Nothing', not found.", {}},
        {"T.S", "Mode", "", "", 2, CDatabase::EnumFailed,
         "Browse for 'Mode', not currently supported for a tag in a template folder.", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.current + " mode " + std::to_string(c.mode));
        errors.ClearErrorLog();
        // With an empty type the property's own reference type decides. Mode refers to no type, so
        // its row has to name CfgPropStation here.
        CZVTagReferenceFilter filter{c.filterType, 0};
        uint8_t kind = 9;
        uint8_t flags = 9;
        uint8_t result = 99;
        CTagPropertyEnumeration enumeration;
        EXPECT_TRUE(db.GetTagConfigPropEnum(admin, c.tag, c.property, filter, c.current, c.mode, kind, flags,
                                            enumeration, result, errors, nullptr, {}));
        EXPECT_EQ(result, c.result);
        // Reference browses have no address to report, so both numbers must come back as 0 instead
        // of the preset 9, in the failing cases too.
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(errors.GetErrorLog(), *c.message == '\0' ? std::string() : std::string(c.message) + "\n");
        std::vector<std::string> values;
        for (auto const& value : enumeration.GetEnumValues())
            values.push_back(value.m_ValueText);
        // The lists are compared in order, so the sequence of the names is part of the expected
        // answer.
        EXPECT_EQ(values, c.values);
    }

    db.ShutdownDatabaseInstance();
    errors.ClearErrorLog();
    EXPECT_EQ(Enumerate("Plant.Panel", "Station", 0).m_Result, CDatabase::EnumFailed);
    EXPECT_EQ(errors.GetErrorLog(), "The database is not in the Run state.\n");
}

// The item name of a data point is answered from its source's address
// metadata without asking the run-time tag; a source that cannot tell, or no
// source, leaves the request to the run-time tag (none here: 923).
TEST_F(ConfigProps, ItemNamesAreAnsweredFromTheSourcesAddressMetadata)
{
    // The text speaks of a template folder although these points are in Plant. It is the reason
    // given here for a tag without a run-time tag, wherever the tag lies.
    char const* const noRunTimeTag = "Browse for 'IOItemName', not currently supported for a tag in a template folder.";
    // The source may be named relative to the point or in full: .Src and Plant.Src give the same
    // answer. Kind and flags come from TableAddress, except that the table icon turns kind 4 into
    // 6. Mode 3 is not answered from the metadata even with a source that can tell.
    struct Case {
        char const* tag;
        char const* source;
        uint8_t mode;
        uint8_t result;
        uint8_t kind;
        uint8_t flags;
        char const* message; // "" for none
    } const cases[] = {
        {"Plant.Table", ".Src", 2, CDatabase::EnumAnswered, 6, 0x21, ""},
        {"Plant.Point", ".Src", 2, CDatabase::EnumAnswered, 4, 0x21, ""},
        {"Plant.Point", "Plant.Src", 2, CDatabase::EnumAnswered, 4, 0x21, ""},
        {"Plant.Point", ".Quiet", 2, CDatabase::EnumFailed, 0, 0, noRunTimeTag},
        {"Plant.Point", ".Gone", 2, CDatabase::EnumFailed, 0, 0, noRunTimeTag},
        {"Plant.Point", "", 2, CDatabase::EnumFailed, 0, 0, noRunTimeTag},
        {"Plant.Table", ".Src", 3, CDatabase::EnumFailed, 0, 0, noRunTimeTag},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " <- '" + c.source + "' mode " + std::to_string(c.mode));
        // The log is cleared after this write, so the comparison below sees only what the
        // enumeration reports.
        Set(c.tag, {"IODataSource"}, {CValue(c.source, ET_STRING)}, admin);
        errors.ClearErrorLog();
        Enumeration const answer = Enumerate(c.tag, "IOItemName", c.mode);
        EXPECT_EQ(answer.m_Result, c.result);
        EXPECT_EQ(answer.m_Kind, c.kind);
        EXPECT_EQ(answer.m_Flags, c.flags);
        EXPECT_EQ(errors.GetErrorLog(), *c.message == '\0' ? std::string() : std::string(c.message) + "\n");
    }
}

// A running database with one tag of a driver whose task answers requests.
struct RunTimeEnumerations : TreeFixture {
    ZVTestTempDir folder;
    driver_kit_testing::RecordingCallback recorder;
    CClientAccessContext admin{"admin", Rights::Full};
    CErrorLogToString errors;

    RunTimeEnumerations()
    {
        // The returned driver type is not used; the call is made for its effect before a tag of
        // the plug-in's type is created.
        FakePluginGetDriverType();
        db.SetTestWorkingFolder(folder.Path(), log);
        Tag(db, FakePluginTagType(), "T");
        // The database is prepared but not started. The test starts it, and it must do so before
        // it asks for an enumeration.
        db.InitialiseBlankDatabase();
    }
    // The body runs before the members are destroyed, so the recorder still exists if a completion
    // arrives during the shutdown.
    ~RunTimeEnumerations() override { db.ShutdownDatabaseInstance(); }

    uint8_t Enumerate(uint8_t mode)
    {
        CZVTagReferenceFilter const none;
        uint8_t kind = 0;
        uint8_t flags = 0;
        uint8_t result = 99;
        CTagPropertyEnumeration enumeration;
        // Neither the property nor the current value means anything to the database, so it has to
        // pass the request on. Unlike the other fixture, this one supplies a callback, without
        // which a pending answer could not be delivered.
        EXPECT_TRUE(db.GetTagConfigPropEnum(admin, "T", "Anything", none, "x", mode, kind, flags, enumeration, result,
                                            errors, &recorder, {nullptr, 1, 0}));
        return result;
    }
};

// What the database cannot answer goes to the run-time tag's task, which
// completes it through the callback exactly once; a task that is down is
// refused at once, without the callback.
TEST_F(RunTimeEnumerations, OtherRequestsAreQueuedOnTheTagsTask)
{
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    for (uint8_t mode : {uint8_t(0), uint8_t(2), uint8_t(7)}) {
        SCOPED_TRACE(int(mode));
        // Completions of earlier rounds stay in the recorder, so the wait below is for one more
        // than there were before the request.
        size_t const before = recorder.Completions().size();
        EXPECT_EQ(Enumerate(mode), CDatabase::EnumPending);
        EXPECT_EQ(errors.GetErrorLog(), "");
        // The answer arrives from the tag's task after the request has returned, so the test has
        // to wait for it. The newest completion belongs to this round, because only one request is
        // open at a time.
        driver_kit_testing::Completion const done = recorder.WaitForCount(before + 1).back();
        EXPECT_TRUE(done.m_HadRequest);
        EXPECT_EQ(done.m_TagName, "T");
        EXPECT_EQ(done.m_Code, 0);
    }

    // Stops the tasks while the database itself keeps running, so the refusal names the task and
    // not the Run state.
    db.GetTagManager().StopDriverInstances(log);
    EXPECT_EQ(Enumerate(2), CDatabase::EnumFailed);
    EXPECT_EQ(errors.GetErrorLog(), "Tag 'T', task not running.\n");
    db.ShutdownDatabaseInstance();
    // Counted after the shutdown, so that a repeated or late completion would show. Three modes
    // gave three completions, and the refused request added none.
    EXPECT_EQ(recorder.Completions().size(), 3u);
}

} // namespace ZV_TEST_FILE_ID
