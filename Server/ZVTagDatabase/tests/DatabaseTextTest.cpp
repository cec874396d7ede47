/*
 * Checks the text form of tags and whole databases: what export writes, what import accepts, logs
 * and leaves behind, and that text read back gives the same tags, files and saved states. Import
 * runs one piece of text into a folder and keeps its log, states and result for the test to look
 * at. Fresh gives a second, empty database where a case must not see the tags of another. The
 * later tests start a database first, because saved states come from its run-time tags, and shut
 * it down once those tags are no longer needed.
 */
#include "ConfigFileTestSupport.h"

#include "BaseTag.h"
#include "DatabaseTableTag.h"
#include "MetadataTagType.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFile.h"
#include "UserDefinedDataTable.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ErrorLog.h"
#include "ImportedTags.h"
#include "LogicParseContext.h"
#include "TagDataStateList.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <utility>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Writes at the current database version. Tag files and run-time states are left out by default,
// which keeps the expected texts short enough to spell out.
std::string Exported(CDatabaseTag const& tag, bool files = false, bool dataState = false)
{
    CTextOutputString out;
    tag.ExportTag(CDatabaseTag::kDatabaseVersion, files, dataState, out);
    return out.GetString();
}

// One import of text into a folder, with what it logged.
struct Import {
    // Members are constructed in the order of declaration. The context takes the addresses of
    // input and messages, so both stand before it and outlive it.
    TextInputZVString input;
    COutputLogToString messages;
    CLogicParseContext context{&input, &messages};
    TagDataStateList states;
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges changes;
    bool ok = false;

    // Without a caller's ImportedTags the local one is used and ends with the constructor. A test
    // that needs the renames afterwards, to refactor references or ask for the first new name,
    // must pass its own.
    Import(CDatabaseTagFolder& folder, std::string const& text, ImportedTags* imported = nullptr)
        : input(text, "pasted")
    {
        ImportedTags own(folder.GetDatabase());
        ok = folder.ImportContents(CZVLocale(), context, CDatabaseTag::kDatabaseVersion, "", imported ? *imported : own,
                                   states, newTags, changes);
    }
    std::string Log() const { return messages.GetOutputLog(); }
};

// A second database of its own folder, for one case of a table.
struct Fresh : ConfigFixture {
    // The body is pure virtual in the test base class, so an empty one is needed to create the
    // fixture as a plain object. GoogleTest does not run such an object, hence SetUp and TearDown
    // are not called for it.
    void TestBody() override {}
};

struct TextFixture : ConfigFixture {
    // A missing tag is recorded as a failure and gives an empty string, so the calling test
    // carries on without a null access.
    std::string Units(std::string const& fullName)
    {
        std::string units;
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        EXPECT_NE(tag, nullptr) << fullName;
        if (tag != nullptr)
            tag->GetPropertyValue(378, "Units", units);
        return units;
    }
};

TEST_F(TextFixture, TagsExportTheirTypeNameAndChangedProperties)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* pump = Tag(*plant, Type("InternalAnalog"), "Pump");
    // The dollar sign is the escape character of the text form and is written doubled. The single
    // quote stays as it is inside double quotes, and the two UTF-8 bytes of the accented letter
    // pass through unchanged.
    CDatabaseTagDriver* odd = Tag(*plant, Type("InternalDigital"), "Pump$'\xC3\xA9");
    Set(*pump, "Units", CValue(std::string("rpm")));
    Set(*pump, "MaxScale", CValue(40.0));
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    templates->SetTemplateStatus(true);
    Tag(*templates, Type("InternalAnalog"), "Run");
    CDatabaseTagFolder* linked = Folder(db, "Line");
    linked->LinkToTemplateFolder(templates, newTags, changes);
    CDatabaseTag* run = linked->FindTag("Run");
    ASSERT_NE(run, nullptr);
    // Marking a property as local is exported by itself. No value is changed here, so the expected
    // text has the LocalProperties list but no MaxScale or Units assignment.
    run->SetLocalProperty(378, run->FindProperty(378, "MaxScale"), true);
    run->SetLocalProperty(378, run->FindProperty(378, "Units"), true);

    struct Case {
        CDatabaseTag const* tag;
        std::string text;
    } const cases[] = {
        {pump, "InternalAnalog \"Pump\" MaxScale:=40 Units:=\"rpm\";\r\n"},
        // Every character of the name reads back as itself.
        {odd, "InternalDigital \"Pump$$'\xC3\xA9\";\r\n"},
        {run, "InternalAnalog \"Run\" LocalProperties:='MaxScale,Units';\r\n"},
        {templates, "TEMPLATE_FOLDER\"Templates\";\r\n\tInternalAnalog \"Run\";\r\nEND_FOLDER\r\n"},
        {plant, "FOLDER \"Plant\";\r\n\tInternalAnalog \"Pump\" MaxScale:=40 Units:=\"rpm\";\r\n"
                "\tInternalDigital \"Pump$$'\xC3\xA9\";\r\nEND_FOLDER\r\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Exported(*c.tag), c.text) << c.tag->GetName();

    CTextOutputString out;
    db.ExportDatabase(out);
    // The header is exactly 30 characters: 24 for "TagDatabase Version:=378", then a line end, a
    // tab with the semicolon, and another line end. The closing line is 17 with its line end.
    EXPECT_EQ(out.GetString().substr(0, 30), "TagDatabase Version:=378\r\n\t;\r\n");
    EXPECT_EQ(out.GetString().substr(out.GetString().size() - 17), "End_TagDatabase\r\n");
}

TEST_F(TextFixture, ImportedRecords)
{
    // 254 characters is the longest full name allowed. At the top level the name is the full name,
    // so one more "n" makes 255 and the paste is refused.
    std::string const longest(254, 'n');
    // A failed import is not rolled back: tags made before the error stay, which is why rows with
    // ok false can still list names in present. In the unknown type row the semicolons inside the
    // brackets do not end the record; the one after the bracket does, and B is still read.
    struct Case {
        char const* what;
        std::string text;
        bool ok;
        std::vector<std::string> present;
        // A part of the expected log. Empty means that nothing at all may be logged.
        std::string logged;
    } const cases[] = {
        {"a taken name is counted on", "InternalAnalog Pump; InternalAnalog \"Pump\"; InternalAnalog 'Pump';", true,
         {"Pump", "Pump 001", "Pump 002"}, ""},
        {"an unknown type is skipped to its semicolon",
         "Unknown X Units:='a' SavedDataState:=[ 2 ;;; ] ; InternalAnalog B;", true, {"B"},
         "Tag type 'Unknown', unsupported."},
        {"a template folder in a template", "TEMPLATE_FOLDER T; TEMPLATE_FOLDER U; END_FOLDER END_FOLDER", false,
         {"T"}, "You cannot add a template folder into a template folder."},
        {"a type not allowed in a template", "TEMPLATE_FOLDER T; DatabaseTable D; END_FOLDER", false, {"T"},
         "You cannot add a 'Database Table' tag to a template folder."},
        {"an unknown property", "InternalAnalog A Nope:=1 Units:='m';", true, {"A"},
         "Property 'Nope', not supported."},
        {"a no-save property is never set from text", "InternalAnalog A Name:='x.y';", true, {"A"},
         "Property 'Name', not supported."},
        {"a keyword as type name", "Program P;", true, {"P"}, ""},
        {"a name with a dot", "InternalAnalog \"a.b\";", false, {}, "cannot contain any of these characters"},
        {"an empty name", "InternalAnalog '';", false, {}, "tag names cannot be blank"},
        {"a control character", "InternalAnalog 'a$Nb';", false, {}, "control character"},
        {"a name that is no name", "InternalAnalog 5;", false, {}, "Tag Name"},
        {"the longest full name", "InternalAnalog '" + longest + "';", true, {longest}, ""},
        {"a full name over the limit", "InternalAnalog '" + longest + "n';", false, {},
         "Paste tag '" + longest + "n' failed.  The full name of the tag would be longer than 254 characters."},
        {"content that is not Base64", "InternalAnalog A SavedDataState:=[ 2 QUJ ];", false, {"A"},
         "Tag file 'SavedDataState', file content is not Base64."},
        {"a sign apart from its number without one", "InternalAnalog A MaxScale:= - x;", false, {"A"},
         "Numeric value"},
        {"a missing semicolon", "InternalAnalog A MaxScale:=1 5", false, {"A"}, "expecting ';'"},
        {"a missing assignment", "InternalAnalog A InternalAnalog B", false, {"A"}, "expecting ':='"},
        {"an unexpected token", "InternalAnalog A; 5", false, {"A"}, "Tag Type Name"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database for each row, since many rows use the name A and a taken name would be
        // counted on to "A 001".
        Fresh fresh;
        Import run(fresh.db, c.text);
        EXPECT_EQ(run.ok, c.ok) << run.Log();
        for (std::string const& name : c.present)
            EXPECT_NE(fresh.db.FindTagByFullName(name), nullptr) << name;
        if (c.logged.empty())
            EXPECT_EQ(run.messages.GetOutputLog(), "");
        else
            EXPECT_NE(run.Log().find(c.logged), std::string::npos) << run.Log();
    }
}

TEST_F(TextFixture, ImportedValues)
{
    // The sign may stand apart from its number, so "- 5" gives -5. In A the property is named as
    // local before its value is given, and the value must still arrive.
    Import run(db, "InternalAnalog A MaxScale:= - 5 LocalProperties:='Units' Units:=\"m\";\n"
                   "InternalAnalog B LocalProperties:='Units,Description' MinScale:=+2.5;");
    ASSERT_TRUE(run.ok) << run.Log();
    double value = 0;
    db.FindTagByFullName("A")->GetPropertyValue(378, "MaxScale", value);
    EXPECT_EQ(value, -5.0);
    db.FindTagByFullName("B")->GetPropertyValue(378, "MinScale", value);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(db.FindTagByFullName("A")->GetLocalProperties(), (std::set<std::string>{"Units"}));
    // The names come back as a sorted set, so the order in the text, here Units before
    // Description, does not matter.
    EXPECT_EQ(db.FindTagByFullName("B")->GetLocalProperties(), (std::set<std::string>{"Description", "Units"}));
    EXPECT_EQ(Units("A"), "m");
}

TEST_F(TextFixture, BothFormsOfADataStateGiveTheSameBytes)
{
    std::string hex;
    std::string bytes;
    // The bytes step by 7 and wrap at 256, so i = 36 gives 252 and i = 37 gives 3. This brings in
    // values above 0x7F, which would show up a mistake with signed characters.
    for (int i = 0; i < 100; ++i) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", i * 7 % 256);
        hex += pair;
        bytes.push_back(static_cast<char>(i * 7 % 256));
        // After the 64th byte the quoted string is closed and a new one opened on the next line.
        // The reader has to join the two strings into one run of hex pairs.
        if (i % 64 == 63)
            hex += "'\r\n  '";
    }
    // The Base64 of the same 100 bytes, split over lines as the export does.
    CTextOutputString base64;
    // 48 is a multiple of 3, so the first line is 64 characters without padding. The other 52
    // bytes leave one over, so padding appears at the very end, where it cannot cut the data
    // short.
    base64.PrintBase64(reinterpret_cast<uint8_t const*>(bytes.data()), 48);
    base64.PrintLine();
    base64.PrintBase64(reinterpret_cast<uint8_t const*>(bytes.data()) + 48, 52);
    Import run(db, "InternalAnalog A SavedDataState:='" + hex + "';\nInternalAnalog B SavedDataState:=[ 2 " +
                       base64.GetString() + "\n];");
    ASSERT_TRUE(run.ok) << run.Log();
    // Checked with ASSERT because front() and back() on an empty list are undefined.
    ASSERT_EQ(run.states.GetDataStates().size(), 2u);
    TagDataState const& fromHex = run.states.GetDataStates().front();
    TagDataState const& fromBase64 = run.states.GetDataStates().back();
    EXPECT_EQ(fromHex.m_FullName, "A");
    // The quoted hex form carries no version number and counts as version 1. The bracketed form
    // states its own, the 2 after the bracket.
    EXPECT_EQ(fromHex.m_Version, 1u);
    EXPECT_EQ(fromBase64.m_FullName, "B");
    EXPECT_EQ(fromBase64.m_Version, 2u);
    EXPECT_EQ(std::string(fromHex.m_Data.begin(), fromHex.m_Data.end()), bytes);
    EXPECT_EQ(fromBase64.m_Data, fromHex.m_Data);
}

TEST_F(TextFixture, ExportedTextReadsBackWithAnyLineEnds)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    // The value holds both a single quote and a dollar sign, the characters that quoting and
    // escaping must bring back unchanged.
    Set(*Tag(*plant, Type("InternalAnalog"), "Pump$'\xC3\xA9"), "Units", CValue(std::string("it's $5")));
    Tag(*plant, Type("InternalDigital"), "\xE6\xB0\xB4");
    std::string const crlf = Exported(*plant);
    std::string lf;
    // Removing the carriage returns gives the same text with bare line feeds, as if it had been
    // through an editor that changes line ends.
    for (char c : crlf)
        if (c != '\r')
            lf.push_back(c);
    for (std::string const& text : {crlf, lf}) {
        Fresh fresh;
        Import run(fresh.db, text);
        ASSERT_TRUE(run.ok) << run.Log();
        EXPECT_EQ(run.Log(), "");
        ASSERT_NE(fresh.db.FindTagByFullName("Plant.Pump$'\xC3\xA9"), nullptr);
        EXPECT_NE(fresh.db.FindTagByFullName("Plant.\xE6\xB0\xB4"), nullptr);
        // Both inputs must export as the CRLF text again, so the line ends of the input leave no
        // trace in names or values.
        EXPECT_EQ(Exported(*fresh.db.FindTagByFullName("Plant")), crlf);
    }
}

// The paste of a pump and an alarm on it into a folder that has a pump.
TEST_F(TextFixture, PastedReferencesFollowRenamedTags)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    // A Pump exists both in Plant and at the top level, so the pasted Pump is renamed to "Pump
    // 001" in either place. Fan is free and keeps its name.
    Tag(*plant, Type("InternalDigital"), "Pump");
    Tag(db, Type("InternalDigital"), "Pump");
    CDatabaseTagDriver* existing = Tag(*plant, Type("AlarmTagDigital"), "Alarm");
    Set(*existing, "SourceTag", CValue(std::string("Plant.Pump")));
    auto source = [this](std::string const& fullName) {
        std::string text;
        db.FindTagByFullName(fullName)->GetPropertyValue(378, "SourceTag", text);
        return text;
    };
    struct Case {
        // The database is itself a folder, so its own address stands for a paste at the top level.
        CDatabaseTagFolder* into;
        std::string text;
        std::string watch;      // the pasted alarm
        std::string reference;  // its source afterwards
        std::string firstName;
    } const cases[] = {
        {plant, "InternalDigital Pump; AlarmTagDigital Watch SourceTag:='Plant.Pump';", "Plant.Watch",
         "Plant.Pump 001", "Pump 001"},
        {&db, "InternalDigital Pump; AlarmTagDigital Watch SourceTag:='Pump';", "Watch", "Pump 001", "Pump 001"},
        {plant, "InternalDigital Fan; AlarmTagDigital Guard SourceTag:='Plant.Fan';", "Plant.Guard", "Plant.Fan",
         "Fan"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Lives outside the import because it is still needed afterwards, to refactor the
        // references and to give the first new name.
        ImportedTags imported(&db);
        Import run(*c.into, c.text, &imported);
        ASSERT_TRUE(run.ok) << run.Log();
        // Done after the whole text is in, when the final names are settled. For the first row
        // "Plant.Pump" in Watch becomes "Plant.Pump 001", the pump pasted with it rather than the
        // one already there.
        imported.RefactorImportedReferences();
        EXPECT_EQ(source(c.watch), c.reference);
        std::string first = "unchanged";
        // The name comes without its folder: "Pump 001", not "Plant.Pump 001".
        imported.GetFirstNewTagName(first);
        EXPECT_EQ(first, c.firstName);
    }
    // The alarm that was there before the pastes still points at the old pump; references outside
    // the pasted tags are left alone.
    EXPECT_EQ(source("Plant.Alarm"), "Plant.Pump");
    std::string none = "unchanged";
    // With nothing imported the output string is not touched.
    ImportedTags(&db).GetFirstNewTagName(none);
    EXPECT_EQ(none, "unchanged");
}

TEST_F(TextFixture, TextConfigurationFiles)
{
    // Versions 210 to 378 bound the accepted range, with 209 and 379 just outside it. After a
    // refused file the database reports 378, not the number in the file.
    struct Case {
        char const* what;
        std::string text;
        bool loads;
        unsigned int version;
        std::string logged;
    } const cases[] = {
        {"an empty file", "", true, 378, ""},
        {"version 209", "TagDatabase VERSION := 209; End_TagDatabase", false, 378, "Invalid version '209'."},
        {"version 379", "TagDatabase VERSION := 379; End_TagDatabase", false, 378, "Invalid version '379'."},
        {"version 210 in lower case", "tagdatabase version:=210; InternalAnalog A; end_tagdatabase", true, 210, ""},
        {"version 378", "TagDatabase Version:=378 ; InternalAnalog A; End_TagDatabase", true, 378, ""},
        {"no version clause", "TagDatabase ; InternalAnalog A; End_TagDatabase", true, 378, ""},
        {"a version that is no number", "TagDatabase VERSION:=A; End_TagDatabase", false, 378, "IntegerValue"},
        {"another block", "FOLDER X; END_FOLDER", false, 378, "TagDatabase"},
    };
    std::string const path = folder.File("Server.zvtxt");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the load opens it. Truncating matters because the rows share one path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        log.Clear();
        CEventQueue events;
        // Takes out the events queued before this load, so that the first one looked at below
        // belongs to this row.
        drivers.GetEventLogQueue().GetAllEvents(events);
        EXPECT_EQ(db.InitialiseDatabaseInstance("Text", CZVFilePath(path), false), c.loads);
        EXPECT_EQ(db.GetState(), c.loads ? CDatabase::StateStopped : CDatabase::StateFileNotValid);
        EXPECT_EQ(db.GetVersion(), c.version);
        // The database is used again for the next row, so a failed load must also leave no A from
        // the row before.
        EXPECT_EQ(db.FindTagByFullName("A") != nullptr, c.loads && c.text.find(" A;") != std::string::npos);
        // An empty expected text is found at position 0, so rows without one ask nothing of the
        // log.
        EXPECT_NE(log.GetOutputLog().find(c.logged), std::string::npos) << log.GetOutputLog();
        drivers.GetEventLogQueue().GetAllEvents(events);
        ASSERT_FALSE(events.GetEvents().empty());
        auto const& record = events.GetEvents().front().m_Record;
        // Built from the stored length, without relying on a terminating zero in the record.
        std::string const event(reinterpret_cast<char const*>(record.m_Message), record.m_MessageLength);
        EXPECT_EQ(event, c.loads ? "Configuration successfully loaded and running."
                                 : "The configuration file '" + path + "' is invalid and could not be loaded.");
    }
    // A file that is not there gives version 0 and a state of its own, different from that of a
    // file that cannot be parsed.
    EXPECT_EQ(db.LoadConfigurationFromTextFile(CZVFilePath(folder.File("missing.txt"))), 0u);
    EXPECT_EQ(db.GetState(), CDatabase::StateFileNotFound);
}

TEST_F(TextFixture, WithoutAVersionClauseTheVersionStays)
{
    // The order of the pairs matters: the first sets version 300, and the second, without a
    // clause, must find it still there rather than go back to 378.
    for (auto const& [text, version] :
         {std::pair<std::string, unsigned>{"TagDatabase VERSION:=300; End_TagDatabase", 300},
          std::pair<std::string, unsigned>{"TagDatabase; End_TagDatabase", 300}}) {
        TextInputZVString input(text, "text");
        COutputLogToString messages;
        CLogicParseContext context(&input, &messages);
        TagDataStateList states;
        ASSERT_TRUE(db.ImportDatabaseFromParseContext(CZVLocale(), context, states)) << messages.GetOutputLog();
        EXPECT_EQ(db.GetVersion(), version);
    }
}

TEST_F(TextFixture, TheLegacyBlockIsReadAtTheGivenVersionWithoutLinks)
{
    // What stands between TagDB and its semicolon is stepped over, even when it looks like a
    // property. The block has no version clause, so the version comes in as an argument.
    TextInputZVString input("TagDB skipped 1 'x' Units:='a';\n"
                            "TEMPLATE_FOLDER T; InternalAnalog A SavedDataState:='0102'; END_FOLDER\n"
                            "FOLDER L LinkedFolder:='T'; END_FOLDER End_TagDB",
                            "legacy");
    COutputLogToString messages;
    CLogicParseContext context(&input, &messages);
    ASSERT_TRUE(db.LoadLegacyTagDatabaseFromParseContext(CZVLocale(), context, 300)) << messages.GetOutputLog();
    EXPECT_EQ(db.GetVersion(), 300u);
    ASSERT_NE(db.FindTagByFullName("T.A"), nullptr);
    // L is created as a folder, but its LinkedFolder entry is not acted on: it has no template and
    // gets no copy of A.
    auto* linked = dynamic_cast<CDatabaseTagFolder*>(db.FindTagByFullName("L"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->GetLinkedTemplateFolder(), nullptr);
    EXPECT_EQ(linked->FindTag("A"), nullptr);
}

TEST_F(TextFixture, SavedStatesAreKeptUpTo1024BytesAndAppliedByName)
{
    std::vector<uint8_t> const big(1500, 0x5A);
    TagDataStateList states;
    // 1500 bytes go in and the first 1024 are kept, with the stored size matching the shortened
    // data.
    states.AddTagDataState("A", 2, big.data(), big.size());
    EXPECT_EQ(states.GetDataStates().front().m_Size, 1024u);
    EXPECT_EQ(states.GetDataStates().front().m_Data, std::vector<uint8_t>(1024, 0x5A));

    std::string const path = folder.File("Server.txt");
    std::ofstream(path, std::ios::binary) << "TagDatabase; InternalAnalog A; End_TagDatabase";
    ASSERT_TRUE(db.InitialiseDatabaseInstance("Text", CZVFilePath(path), false));
    // The states go to run-time tags, so the database must be started before they are applied.
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    TagDataStateList refused;
    uint8_t const one = 1;
    // A state whose tag does not exist is passed over without an error. A single byte is too short
    // for the state of A, so the expected count is one.
    refused.AddTagDataState("Nobody", 2, &one, 1);
    refused.AddTagDataState("A", 2, &one, 1);
    CErrorLogToString errors;
    refused.LoadDataStateToDriverTags(db.GetTagManager(), errors);
    EXPECT_EQ(errors.GetErrorCount(), 1u);
    EXPECT_NE(errors.GetErrorLog().find("Tag 'A', exception loading data state."), std::string::npos)
        << errors.GetErrorLog();
    db.ShutdownDatabaseInstance();
}

std::string Hierarchy(CDatabase const& database)
{
    CTextOutputString out;
    database.DumpHierarchy(out);
    return out.GetString();
}

// Every persisted file of every tag below the folder, by tag and file name.
void CollectFiles(CDatabase const& database, CDatabaseTag const& tag, std::map<std::string, Bytes>& files)
{
    // The data table extension is added for all tags, whether they have a table or not. A file
    // that cannot be read gets no entry, so the map holds what is really on disk, under keys such
    // as "Logic?SourceCode".
    std::vector<std::string> extensions;
    if (tag.GetTagFiles() != nullptr)
        for (CMetadataTagFile const* file : tag.GetTagFiles()->GetOfferedFiles())
            extensions.push_back(file->GetName());
    extensions.push_back(UserDefinedDataTable::FileExtension);
    for (std::string const& extension : extensions) {
        std::vector<unsigned char> bytes;
        if (database.GetTagFilesFolder()->ReadTagFile(tag.GetFullName(), extension, bytes))
            files[tag.GetFullName() + "?" + extension] = bytes;
    }
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder const&>(tag).ForEachChild(
            [&](CDatabaseTag const& child) { CollectFiles(database, child, files); });
}

// Every data table outside the templates gets a column and writes its file.
void GiveTablesAColumn(CDatabaseTag& tag)
{
    if (UserDefinedDataTable* table = tag.GetUserDefinedDataTable()) {
        COutputLogNull quiet;
        CErrorLog errors(&quiet);
        DatabaseTableMetadata schema;
        schema.AddNewColumn();
        DatabaseTableMetadata::ChangeSummary summary;
        ASSERT_TRUE(table->SetNewMetadata(schema, summary, errors));
        // Writes the table to its file; without this the later search for "Table?zvdata" would
        // find nothing.
        ASSERT_TRUE(table->FlushDataTable(&quiet, nullptr));
    }
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild([](CDatabaseTag& child) { GiveTablesAColumn(child); });
}

// A database with a tag of every creatable type, with properties of their
// own, folders, a template and a folder linked to it with an override, a
// program with its source, a data table with its file, and the run-time
// states of a running database, goes through its text into a fresh one.
TEST_F(TextFixture, ADatabaseRoundTripsThroughItsText)
{
    // The arguments bring in a dollar sign, both kinds of quote, a non-ASCII letter, a trailing
    // blank and a negative fraction, so that escaping and number formats are tried on all the
    // types.
    CDatabaseTagFolder* templates = AddEveryType(" $'\xC3\xA9", "it's \"$\" ", -12.5);
    CDatabaseTagFolder* linked = Folder(db, "Linked");
    linked->LinkToTemplateFolder(templates, newTags, changes);
    CDatabaseTag* overridden = nullptr;
    // Linking puts the copies of the template's tags into newTags. The parent is checked as well,
    // to get the copy below Linked and not a tag from elsewhere.
    for (CDatabaseTag* candidate : newTags)
        if (candidate->GetMetadataTagType()->GetTypeName() == "InternalAnalog" && candidate->IsChildOf(linked))
            overridden = candidate;
    ASSERT_NE(overridden, nullptr);
    overridden->LinkFoldersToTemplates(true);
    overridden->SetLocalProperty(378, overridden->FindProperty(378, "Units"), true);
    Set(*overridden, "Units", CValue(std::string("local")));

    CDatabaseTagDriver* program = Tag(db, Type("Program"), "Logic");
    TagFileContent source;
    std::string const code = "PROGRAM MAIN\r\nVAR x : INT; END_VAR\r\nx := x + 1;\r\nEND_PROGRAM\r\n";
    // The size is given without a terminating zero, so the stored source is the text alone.
    source.SetNewContent(code.data(), static_cast<unsigned>(code.size()));
    program->GetTagFiles()->FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(source));
    CDatabaseTagDriver* table = Tag(db, g_DatabaseTable, "Table");
    Set(*table, "SQLTableName", CValue(std::string("Recipes")));

    // Loaded and started, so that every tag has its blocks and run-time tag.
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    ASSERT_TRUE(db.InitialiseDatabaseInstance("Main", CZVFilePath(ConfigPath()), false)) << log.GetOutputLog();
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    GiveTablesAColumn(db);
    CTextOutputString text;
    // Exported after the tables have their column and while the database runs, so the text
    // contains the table files and the run-time states as well.
    db.ExportTag(db.GetVersion(), true, true, text);
    std::map<std::string, Bytes> files;
    CollectFiles(db, db, files);
    // Two empty maps would compare equal, so these checks make sure that there are files and
    // states to compare.
    ASSERT_NE(files.count("Logic?SourceCode"), 0u);
    ASSERT_NE(files.count("Table?zvdata"), 0u);
    ASSERT_NE(text.GetString().find("SavedDataState:=[ 2 "), std::string::npos);

    // It has a folder of its own, so the files found there later were written by its load from the
    // text.
    Fresh fresh;
    std::string const path = fresh.folder.File("Server.txt");
    std::ofstream(path, std::ios::binary) << text.GetString();
    ASSERT_TRUE(fresh.db.InitialiseDatabaseInstance("Text", CZVFilePath(path), false)) << fresh.log.GetOutputLog();
    EXPECT_EQ(Hierarchy(fresh.db), Hierarchy(db));
    EXPECT_EQ(Saved(fresh.db), Saved(db));
    std::map<std::string, Bytes> read;
    CollectFiles(fresh.db, fresh.db, read);
    EXPECT_EQ(read, files);

    // The states in the text are the run-time tags' own.
    Fresh states;
    // The text is parsed once more into a third database, because this call hands the states back
    // in a list, which loading the file does not.
    TextInputZVString input(text.GetString(), "text");
    CLogicParseContext context(&input, &states.log);
    TagDataStateList list;
    ASSERT_TRUE(states.db.ImportDatabaseFromParseContext(CZVLocale(), context, list)) << states.log.GetOutputLog();
    ASSERT_FALSE(list.GetDataStates().empty());
    for (TagDataState const& state : list.GetDataStates()) {
        BinaryOutputBuffer saved(BinaryStringLength7Bit);
        CBaseTag* runtime = db.GetTagManager().FindDriverTag(state.m_FullName);
        ASSERT_NE(runtime, nullptr) << state.m_FullName;
        runtime->SaveTagState(state.m_Version, saved);
        std::unique_ptr<unsigned char[]> const bytes(saved.ToByteArray());
        // The list keeps at most 1024 bytes of a state, so the run-time tag's own bytes are cut at
        // the same point before comparing.
        EXPECT_EQ(state.m_Data, std::vector<uint8_t>(bytes.get(), bytes.get() + std::min(1024u, saved.GetTotalDataSize())))
            << state.m_FullName;
    }
    // Shut down last, as the loop above still asks the run-time tags for their states.
    db.ShutdownDatabaseInstance();
}

// A running tag's state in both written forms: Base64 lines of 48 bytes in
// brackets with the data-state version, or upper-case hex pairs, 64 bytes to
// a quoted string; each reads back to the bytes the run-time tag saved.
TEST_F(TextFixture, SavedStatesExportInTheFormOfTheirVersion)
{
    std::string const path = folder.File("Server.txt");
    std::ofstream(path, std::ios::binary) << "TagDatabase; InternalString S; End_TagDatabase";
    ASSERT_TRUE(db.InitialiseDatabaseInstance("Text", CZVFilePath(path), false));
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    CDatabaseTag* tag = db.FindTagByFullName("S");
    CBaseTag* runtime = db.GetTagManager().FindDriverTag("S");
    ASSERT_NE(runtime, nullptr);
    // Database version 378 writes data-state version 2 in brackets, and 299 writes version 1 as
    // quoted hex.
    for (auto const& [version, dataVersion] : {std::pair<unsigned, uint16_t>{378, 2}, {299, 1}}) {
        SCOPED_TRACE(version);
        CTextOutputString out;
        tag->ExportTag(version, false, true, out);
        std::string const text = out.GetString();
        BinaryOutputBuffer saved(BinaryStringLength7Bit);
        runtime->SaveTagState(dataVersion, saved);
        // With more than 64 bytes the hex form needs a second quoted string, and the break between
        // the two is looked for below.
        ASSERT_GT(saved.GetTotalDataSize(), 64u);
        std::unique_ptr<unsigned char[]> const bytes(saved.ToByteArray());
        if (dataVersion == 2) {
            EXPECT_NE(text.find("\r\n\tSavedDataState:=[ 2 "), std::string::npos);
            EXPECT_NE(text.find("]\r\n\t;\r\n"), std::string::npos);
        } else {
            EXPECT_NE(text.find("SavedDataState:='"), std::string::npos);
            EXPECT_NE(text.find("'\r\n\t'"), std::string::npos);
        }
        Fresh fresh;
        // The import reads at the current version in both passes, so the older hex form must be
        // accepted there too.
        Import run(fresh.db, text);
        ASSERT_TRUE(run.ok) << run.Log();
        ASSERT_EQ(run.states.GetDataStates().size(), 1u);
        EXPECT_EQ(run.states.GetDataStates().front().m_Version, dataVersion);
        // The whole size is compared, so the state of S has to fit within the 1024 bytes that the
        // list keeps.
        EXPECT_EQ(run.states.GetDataStates().front().m_Data,
                  std::vector<uint8_t>(bytes.get(), bytes.get() + saved.GetTotalDataSize()));
    }
    db.ShutdownDatabaseInstance();
}

// A tag file in the text is written to the tag's file in the tag-files
// folder: as stored (Base64), or from the content itself in the older form.
TEST_F(TextFixture, TagFilesFromTextAreWrittenToTheTagFilesFolder)
{
    TagFileContent content;
    std::string const code = "PROGRAM MAIN\nEND_PROGRAM";
    content.SetNewContent(code.data(), static_cast<unsigned>(code.size()));
    BinaryOutputBuffer stored(BinaryStringLength7Bit);
    // This gives the envelope without the check value. The text for B carries these bytes, and the
    // check value is expected in the file once it has been written.
    content.SaveFileContent(stored);
    std::unique_ptr<unsigned char[]> const bytes(stored.ToByteArray());
    // Stored with the check value after the envelope.
    std::vector<unsigned char> expected;
    TagFileCollection::StoredFileBytes(content, expected);
    CTextOutputString base64;
    base64.PrintBase64(bytes.get(), stored.GetTotalDataSize());

    // In A, $N stands for a line feed and the two quoted strings join, which gives exactly the
    // source in code. Both tags must therefore end up with the same file bytes.
    Import run(db, "Program A SourceCode:='PROGRAM MAIN$N' 'END_PROGRAM';\n"
                   "Program B SourceCode:=[" + base64.GetString() + "];");
    ASSERT_TRUE(run.ok) << run.Log();
    for (char const* name : {"A", "B"}) {
        std::vector<unsigned char> written;
        ASSERT_TRUE(db.GetTagFilesFolder()->ReadTagFile(name, "SourceCode", written)) << name;
        EXPECT_EQ(written, expected) << name;
    }
    // Only a data table takes a table.
    Import table(db, "InternalAnalog C UserDefinedTable:=[AAAA];");
    EXPECT_FALSE(table.ok);
    EXPECT_NE(table.Log().find("Property 'UserDefinedTable', not supported."), std::string::npos) << table.Log();
}

} // namespace ZV_TEST_FILE_ID
