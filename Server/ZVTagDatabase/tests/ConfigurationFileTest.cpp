/*
 * Drives a tag database through saving and loading its configuration file and checks the bytes,
 * the log, the events and the state that result. The usual path is to build a tree in the
 * fixture's database or a stream by hand, save or alter the bytes, load them into the same or a
 * second database, and compare the trees as text through Dump. The database, driver manager, log
 * and working folder are shared by the steps of a test, so log text and events of earlier steps
 * are cleared where a later check depends on them. Faults come from a replaced file system or from
 * an obstacle at the target path.
 */
#include "ConfigFileTestSupport.h"

#include "EventQueue.h"
#include "StoredFileCheck.h"
#include "TagDatabaseSummary.h"
#include "ZVFilePath.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTestFaultyFileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Takes the waiting events out of the driver manager's queue and returns their texts. Some tests
// call it and ignore the result, so that the next call returns just what was raised in between.
// The text is built from pointer and length, so it needs no terminating zero.
std::vector<std::string> Messages(CDriverManager& drivers)
{
    CEventQueue taken;
    drivers.GetEventLogQueue().GetAllEvents(taken);
    std::vector<std::string> messages;
    for (auto const& event : taken.GetEvents())
        messages.emplace_back(reinterpret_cast<char const*>(event.m_Record.m_Message), event.m_Record.m_MessageLength);
    return messages;
}

// Uses lstat, which looks at a link itself, so a link whose target is gone still counts as
// existing. A failure of lstat for another reason also reads as "does not exist".
bool Exists(std::string const& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// One line per tag below the root: its place, type, template state, link
// state, overrides and saved properties.
void Dump(CDatabaseTag const& tag, std::ostringstream& out)
{
    out << tag.GetFullName() << '|' << tag.GetMetadataTagType()->GetTypeName() << '|' << tag.IsLinkedToTemplate() << '|';
    for (std::string const& name : tag.GetLocalProperties())
        out << name << ',';
    // The properties go out in their saved form, printed as decimal bytes, so two dumps agree only
    // if the stored values agree bit for bit, with no rounding of numbers in between.
    StreamBuilder properties;
    tag.SaveProperties(CDatabaseTag::kDatabaseVersion, properties.out);
    for (unsigned char byte : properties.Get())
        out << static_cast<int>(byte) << ' ';
    // The line of a plain tag ends here. The cast below depends on this return, because only a
    // folder may be treated as CDatabaseTagFolder.
    if (!tag.IsFolder()) {
        out << '\n';
        return;
    }
    auto const& folder = static_cast<CDatabaseTagFolder const&>(tag);
    out << '|' << folder.GetTemplateStatus() << '|'
        << (folder.GetLinkedTemplateFolder() != nullptr ? folder.GetLinkedTemplateFolder()->GetFullName() : "-")
        << '\n';
    // GetChildren hands over an array that the caller must delete. The unique_ptr frees the array
    // alone; the tags in it stay with their folder.
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    folder.GetChildren(count, children);
    std::unique_ptr<CDatabaseTag*[]> const owned(children);
    for (unsigned int i = 0; i < count; ++i)
        Dump(*children[i], out);
}

// The walk starts at the database itself, so the root's own properties and folder state take part
// in a comparison too.
std::string Dump(CDatabase const& database)
{
    std::ostringstream out;
    Dump(database, out);
    return out.str();
}

// The thirteen bytes are 4 for the version, 4 for the count of local properties, 1 for the empty
// string that ends the properties and 4 for the count of children. The version is little-endian:
// 0x7A + 0x01 * 256 = 122 + 256 = 378.
TEST_F(ConfigFixture, AnEmptyDatabaseWritesThirteenBytesAndTheirCheckValue)
{
    db.SetConfigurationModifiedButNotSaved(true);
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    Bytes const expected = {0x7A, 0x01, 0, 0, /* no local properties */ 0, 0, 0, 0, /* end */ 0, /* children */ 0, 0,
                            0, 0};
    Bytes const file = ReadFileBytes(ConfigPath());
    ASSERT_EQ(file.size(), expected.size() + StoredFileCheck::TrailerBytes);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(expected.size())), expected);
    // Check reports through this variable how many bytes belong to the configuration, which is the
    // file size less the trailer.
    size_t content = 0;
    EXPECT_EQ(StoredFileCheck::Check(file.data(), file.size(), content), StoredFileCheck::Result::Valid);
    EXPECT_EQ(content, expected.size());
    EXPECT_FALSE(db.IsConfigurationModifiedAndNotSaved());
    // The save goes through a temporary file beside the target; after a success it must be gone.
    EXPECT_FALSE(Exists(folder.File("ServerTemp.zvdbc")));
    EXPECT_NE(log.GetOutputLog().find("Saving database instance..."), std::string::npos);
}

// Builds the expected stream by hand, so a change of record order or of the default values shows
// up here. Only Units was set on Level, so it is the one property in its record.
TEST_F(ConfigFixture, TagRecordsHoldOnlyWhatDiffersFromTheDefaults)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* level = Tag(*plant, Type("InternalAnalog"), "Level");
    Set(*level, "Units", CValue(std::string("m")));
    Folder(db, "Empty")->SetTemplateStatus(true);

    StreamBuilder expected;
    // Children do not follow the order of creation: Plant was made first, yet Empty is written
    // first. A folder's record ends with its child count and its children follow directly, so the
    // count of 1 after Plant is what places Level inside it.
    expected.U32(378).Props().U32(2);
    expected.Str("Template_Folder").Str("Empty").Props().U32(0);
    expected.Str("Folder").Str("Plant").Props().U32(1);
    expected.Str("InternalAnalog").Str("Level").Props({{"Units", CValue(std::string("m"))}});
    EXPECT_EQ(Saved(db), expected.Get());
}

// At version 338 the property list starts at once, without the count of local names that version
// 378 puts before it. The empty string after the version therefore already ends the root's
// properties, and the 1 is its child count.
TEST_F(ConfigFixture, VersionsUpTo338CarryNoLocalOverrides)
{
    StreamBuilder old;
    old.U32(338).Str("").U32(1).Str("InternalAnalog").Str("Level").Str("Units").Value(CValue(std::string("m"))).Str("");
    ASSERT_TRUE(Load(db, old.Get()));
    EXPECT_EQ(db.GetVersion(), 338u);
    CDatabaseTag* level = db.FindTagByFullName("Level");
    ASSERT_NE(level, nullptr);
    std::string units;
    level->GetPropertyValue(378, "Units", units);
    EXPECT_EQ(units, "m");
    // Loading does not raise the version: the database keeps 338 and writes the old layout again,
    // byte for byte.
    EXPECT_EQ(Saved(db), old.Get());
}

// The whole files are compared, trailer included, so nothing that changes from one save to the
// next, such as a time or a counter, may get into them.
TEST_F(ConfigFixture, TwoSavesWithoutChangesAreIdentical)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Set(*Tag(*plant, Type("InternalAnalog"), "Level"), "MaxScale", CValue(250.0));
    Tag(*plant, Type("Program"), "Logic");
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    Bytes const first = ReadFileBytes(ConfigPath());
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    EXPECT_EQ(ReadFileBytes(ConfigPath()), first);
}

// When the file cannot be opened for writing, nothing has been touched, so the modified flag must
// keep the value it had. Both values are tried, since a save that always set or always cleared the
// flag would pass with one of them.
TEST_F(ConfigFixture, AFailedOpenLeavesTheFileAndTheFlag)
{
    WriteFileBytes(ConfigPath(), {1, 2, 3});
    faultfs::FaultyFileSystem faulty;
    faulty.plan.failOpenForWrite.Set("Server");
    db.SetFileSystem(&faulty);
    for (bool const modified : {true, false}) {
        db.SetConfigurationModifiedButNotSaved(modified);
        log.Clear();
        EXPECT_FALSE(db.SaveDatabaseConfiguration());
        EXPECT_NE(log.GetOutputLog().find("Could not write file: " + ConfigPath()), std::string::npos);
        EXPECT_EQ(db.IsConfigurationModifiedAndNotSaved(), modified);
        EXPECT_EQ(ReadFileBytes(ConfigPath()), (Bytes{1, 2, 3}));
    }
}

// Once writing has begun, a failure must leave the old target as it was, remove the temporary file
// and set the modified flag.
TEST_F(ConfigFixture, AFailedWriteIsNeverCommitted)
{
    // A small file reaches the disk only when it is closed; a large one
    // while it is written.
    struct Case {
        char const* name;
        int tags;
        unsigned writtenBeforeFailure;
    } const cases[] = {
        {"full disk, small file", 0, 0},
        {"short write, small file", 0, 5},
        {"full disk, large file", 200, 0},
        {"short write, large file", 200, 700},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The database lives on through the cases, so the tags add up: none for the first two, 200
        // in the third and 400 in the fourth. The case name at the end of the tag name keeps the
        // last two sets from colliding.
        for (int i = 0; i < c.tags; ++i)
            Tag(db, Type("InternalAnalog"), "Tag " + std::to_string(db.GetHostObjectId() + i) + c.name);
        WriteFileBytes(ConfigPath(), {9, 9});
        faultfs::FaultyFileSystem faulty;
        faulty.plan.failWrite.Set("Server");
        faulty.plan.failWriteAfterBytes = c.writtenBeforeFailure;
        db.SetFileSystem(&faulty);
        // The flag starts cleared, so finding it set afterwards proves that the failed save set
        // it.
        db.SetConfigurationModifiedButNotSaved(false);
        EXPECT_FALSE(db.SaveDatabaseConfiguration());
        EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved());
        EXPECT_EQ(ReadFileBytes(ConfigPath()), (Bytes{9, 9}));
        EXPECT_FALSE(Exists(folder.File("ServerTemp.zvdbc")));
        // The faulty file system ends with this pass of the loop, so the database has to be given
        // the real one back before that.
        db.SetFileSystem(ZVFileSystem::GetInstance());
    }
}

// A non-empty directory stands at the target path, so the finished temporary file cannot take its
// place. Here writing succeeds and just the last step fails; the file inside shows that the
// obstacle was not cleared away to make room.
TEST_F(ConfigFixture, AFailedCommitKeepsTheTargetAndSetsTheFlag)
{
    std::filesystem::create_directory(ConfigPath());
    WriteFileBytes(folder.File("Server.zvdbc/inside"), {1});
    EXPECT_FALSE(db.SaveDatabaseConfiguration());
    EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved());
    EXPECT_EQ(ReadFileBytes(folder.File("Server.zvdbc/inside")), (Bytes{1}));
    EXPECT_FALSE(Exists(folder.File("ServerTemp.zvdbc")));
}

// A missing file and an unreadable one end in different states and log texts; this is the first of
// the two.
TEST_F(ConfigFixture, AMissingFileLeavesStateOne)
{
    EXPECT_FALSE(db.InitialiseDatabaseInstance("test", CZVFilePath(ConfigPath()), false));
    EXPECT_EQ(db.GetState(), CDatabase::StateFileNotFound);
    EXPECT_NE(log.GetOutputLog().find("...configuration file not found"), std::string::npos);
}

TEST_F(ConfigFixture, AnEmptyFileIsInvalid)
{
    WriteFileBytes(ConfigPath(), {});
    EXPECT_FALSE(db.InitialiseDatabaseInstance("test", CZVFilePath(ConfigPath()), false));
    EXPECT_EQ(db.GetState(), CDatabase::StateFileNotValid);
    EXPECT_NE(log.GetOutputLog().find("...configuration file exists, but was not in the correct format."),
              std::string::npos);
    // The vectors are compared whole, so the invalid file must raise exactly one event.
    EXPECT_EQ(Messages(drivers),
              std::vector<std::string>{"The configuration file '" + ConfigPath() + "' is invalid and could not be loaded."});
}

// A tree with a template, a folder linked to it with an override, and a
// run-time tag of each kind the main road uses.
struct LoadedTree : ConfigFixture {
    // Fills the fixture's database and returns its stream, without the check value that a saved
    // file carries. The tree stays in the database, so callers can dump it as the expected result.
    Bytes Build()
    {
        CDatabaseTagFolder* templates = Folder(db, "Templates");
        CDatabaseTagFolder* pump = Folder(*templates, "Pump");
        pump->SetTemplateStatus(true);
        Set(*Tag(*pump, Type("InternalAnalog"), "Speed"), "Units", CValue(std::string("rpm")));
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        CDatabaseTagFolder* pump1 = Folder(*plant, "Pump1");
        // The template must already hold Speed at this point, because linking is what gives Pump1
        // its own Speed, which the next line looks up.
        pump1->LinkToTemplateFolder(pump, newTags, changes);
        CDatabaseTag* speed = pump1->FindTag("Speed");
        speed->LinkFoldersToTemplates(true);
        // Making Units a local property turns it into an override, so "Hz" here can stand beside
        // the template's "rpm".
        speed->SetLocalProperty(378, speed->FindProperty(378, "Units"), true);
        Set(*speed, "Units", CValue(std::string("Hz")));
        // The value 40.0 is also searched for as raw bytes by the check value test, so changing it
        // here means changing the pattern there.
        Set(*Tag(*plant, Type("InternalAnalog"), "Level"), "MaxScale", CValue(40.0));
        Tag(*plant, Type("Program"), "Logic");
        return Saved(db);
    }
};

// Cuts the stream at each length from 0 up to one byte short of the whole. The bytes carry no
// check value, so the cut has to be noticed without one.
TEST_F(LoadedTree, EveryPrefixOfAValidFileLeavesTheBareRoot)
{
    Bytes const valid = Build();
    std::string const bare = Dump(CDatabase(drivers, nullptr, formats, parameters, nullptr));
    for (size_t length = 0; length < valid.size(); ++length) {
        WriteFileBytes(ConfigPath(), Bytes(valid.begin(), valid.begin() + static_cast<long>(length)));
        ASSERT_EQ(db.LoadConfigurationFromBinaryFile(CZVFilePath(ConfigPath())), 1u) << length;
        // The database still holds the built tree on the first pass, so a bare root also proves
        // that a failed load leaves nothing of the former tree. The lookup by id and the version
        // are checked apart, as the dump shows neither.
        ASSERT_EQ(Dump(db), bare) << length;
        ASSERT_EQ(db.FindTagById(1), nullptr) << length;
        ASSERT_EQ(db.GetVersion(), 378u);
    }
}

// The version word is the only sign of what the file holds: one outside the
// versions this server reads makes the file not valid, with the event, even
// where the bytes after it would read as some tree.
TEST_F(LoadedTree, AVersionOutsideTheReadableRangeIsNotValid)
{
    Bytes const valid = Build();
    std::string const bare = Dump(CDatabase(drivers, nullptr, formats, parameters, nullptr));
    // 379 is one above the version now written, and 0xFFFFFFFF would be -1 if the word were ever
    // compared as a signed number.
    for (uint32_t const version : {0u, 1u, 209u, 379u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        Bytes bytes = valid;
        // Overwrites the first four bytes, lowest byte first: 379 is 0x17B and becomes 7B 01 00
        // 00. The rest of the stream stays valid, so the version alone must cause the refusal.
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(version >> (8 * i));
        WriteFileBytes(ConfigPath(), bytes);
        CDatabase loaded(drivers, nullptr, formats, parameters, &log);
        loaded.SetTestWorkingFolder(folder.Path(), log);
        // Empties the event queue, so the comparison below sees just the event of this load.
        Messages(drivers);
        EXPECT_FALSE(loaded.InitialiseDatabaseInstance("Main", CZVFilePath(ConfigPath()), true));
        EXPECT_EQ(loaded.GetState(), CDatabase::StateFileNotValid);
        EXPECT_EQ(Dump(loaded), bare);
        EXPECT_EQ(Messages(drivers), std::vector<std::string>{"The configuration file '" + ConfigPath() +
                                                              "' is invalid and could not be loaded."});
    }
}

// A changed bit that still parses (a tag's MaxScale) is found by the check
// value, and a file must end where its configuration (and check value)
// ends; a file of an older build, without a check value, still loads.
TEST_F(LoadedTree, AFileWhoseCheckFailsOrThatDoesNotEndWithTheConfigurationIsNotValid)
{
    Bytes const stream = Build();
    std::string const before = Dump(db);
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    Bytes const saved = ReadFileBytes(ConfigPath());
    ASSERT_EQ(saved.size(), stream.size() + StoredFileCheck::TrailerBytes);
    // The 40.0 of MaxScale, a double: its highest byte 0x40 becomes 0x41.
    Bytes const forty = {0, 0, 0, 0, 0, 0, 0x44, 0x40};
    // As a double, 40.0 is 0x4044000000000000, stored lowest byte first. Flipping the lowest bit
    // of byte 7 gives 0x4144000000000000, which is 2621440: a proper number that parsing accepts,
    // so only the check value can tell.
    auto const maxScale = std::search(saved.begin(), saved.end(), forty.begin(), forty.end());
    ASSERT_NE(maxScale, saved.end());
    auto const changed = [&](size_t at) {
        Bytes bytes = saved;
        bytes[at] ^= 0x01;
        return bytes;
    };
    auto const plus = [](Bytes bytes, Bytes const& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    struct Case {
        char const* name;
        Bytes file;
        bool loads;
    };
    // Offsets from stream.size() on lie in the trailer, so these cases damage the configuration,
    // the mark and the check value in turn. The last case has no trailer at all and fails on the
    // rule that the file ends with its configuration.
    Case const cases[] = {
        {"as saved", saved, true},
        {"older build: no check value", stream, true},
        {"a bit of MaxScale", changed(static_cast<size_t>(maxScale - saved.begin()) + 7), false},
        {"a bit of the check value", changed(saved.size() - 2), false},
        {"a bit of the check value's mark", changed(stream.size() + 3), false},
        {"the check value cut short", Bytes(saved.begin(), saved.end() - 1), false},
        {"a byte after the check value", plus(saved, {0}), false},
        {"older build with a byte after the configuration", plus(stream, {0}), false},
    };
    std::string const bare = Dump(CDatabase(drivers, nullptr, formats, parameters, nullptr));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(ConfigPath(), c.file);
        // A new database for each case keeps the result of one load from hiding the failure of the
        // next.
        CDatabase loaded(drivers, nullptr, formats, parameters, &log);
        loaded.SetTestWorkingFolder(folder.Path(), log);
        Messages(drivers);
        EXPECT_EQ(loaded.InitialiseDatabaseInstance("Main", CZVFilePath(ConfigPath()), true), c.loads);
        EXPECT_EQ(Dump(loaded), c.loads ? before : bare);
        if (!c.loads)
            EXPECT_EQ(loaded.GetState(), CDatabase::StateFileNotValid);
    }
}

TEST_F(LoadedTree, AValidFileLoadsStartsAndLoadsAgain)
{
    Bytes const valid = Build();
    std::string const before = Dump(db);
    WriteFileBytes(ConfigPath(), valid);
    CDatabase loaded(drivers, nullptr, formats, parameters, &log);
    loaded.SetTestWorkingFolder(folder.Path(), log);
    log.Clear();
    Messages(drivers);
    ASSERT_TRUE(loaded.InitialiseDatabaseInstance("Main", CZVFilePath(ConfigPath()), true));
    EXPECT_EQ(loaded.GetState(), CDatabase::StateStopped);
    EXPECT_EQ(Dump(loaded), before);
    std::string const text = log.GetOutputLog();
    size_t at = 0;
    // Each search starts where the previous line was found, so the lines must appear in this
    // order, though others may stand between them.
    for (std::string const& line : std::vector<std::string>{
             "Initialise database from 'Main'...", "Load configuration", "    Configuration File = '" + ConfigPath() + "'",
          std::string("    AutoUpgrade = True"), std::string("...configuration loaded.")}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(Messages(drivers), std::vector<std::string>{"Configuration successfully loaded and running."});

    ASSERT_TRUE(loaded.StartDatabaseInstance(4096));
    EXPECT_EQ(loaded.GetState(), CDatabase::StateRunning);
    EXPECT_NE(loaded.GetTagManager().FindDriverTag("Plant.Level"), nullptr);
    EXPECT_NE(loaded.GetTagManager().FindDriverTag("Plant.Logic"), nullptr);
    // A tag inside a template folder is a pattern for linked folders and gets no run-time tag.
    EXPECT_EQ(loaded.GetTagManager().FindDriverTag("Templates.Pump.Speed"), nullptr);
    // Refused while running: the tree is under the run-time tags.
    EXPECT_FALSE(loaded.InitialiseDatabaseInstance("Main", CZVFilePath(ConfigPath()), false));
    EXPECT_EQ(loaded.GetState(), CDatabase::StateRunning);
    // Saving is allowed while running. It replaces the hand-written file, which had no check
    // value, so the load after the shutdown reads a file that the database itself wrote.
    ASSERT_TRUE(loaded.SaveDatabaseConfiguration());
    loaded.ShutdownDatabaseInstance();
    ASSERT_TRUE(loaded.InitialiseDatabaseInstance("Main", CZVFilePath(ConfigPath()), false));
    EXPECT_EQ(Dump(loaded), before);
    ASSERT_TRUE(loaded.StartDatabaseInstance(4096));
    EXPECT_NE(loaded.GetTagManager().FindDriverTag("Plant.Level"), nullptr);
    loaded.ShutdownDatabaseInstance();
}

// B has an override and a value although its type is unknown. Its record must still be read to the
// end, or the reader would take part of it for the start of C; the "m" of C proves that the
// position was right.
TEST_F(ConfigFixture, ATagOfAnUnknownTypeIsSkippedWithItsProperties)
{
    StreamBuilder file;
    file.U32(378).Props().U32(3);
    file.Str("InternalAnalog").Str("A").Props();
    file.Str("NotInstalled").Str("B").Props({{"Units", CValue(std::string("x"))}}, {"Units"});
    file.Str("InternalAnalog").Str("C").Props({{"Units", CValue(std::string("m"))}});
    ASSERT_TRUE(Load(db, file.Get()));
    EXPECT_NE(db.FindTagByFullName("A"), nullptr);
    EXPECT_EQ(db.FindTagByFullName("B"), nullptr);
    ASSERT_NE(db.FindTagByFullName("C"), nullptr);
    std::string units;
    db.FindTagByFullName("C")->GetPropertyValue(378, "Units", units);
    EXPECT_EQ(units, "m");
}

// Tries lengths at and just over each limit: 254 characters for a tag name, 32 for a type or
// property name. An unknown type or property of allowed length does not fail the load, but one
// character more does.
TEST_F(ConfigFixture, MalformedRecordsFailTheLoad)
{
    std::string const longest(254, 'n');
    struct Case {
        char const* name;
        std::string type;
        std::string tag;
        std::string property;
        bool loads;
    } const cases[] = {
        {"longest name", "InternalAnalog", longest, "Units", true},
        {"name over 254", "InternalAnalog", longest + "n", "Units", false},
        {"type of 32", std::string(32, 't'), "A", "Units", true},
        {"type over 32", std::string(33, 't'), "A", "Units", false},
        {"property name of 32", "InternalAnalog", "A", std::string(32, 'p'), true},
        {"property name over 32", "InternalAnalog", "A", std::string(33, 'p'), false},
        {"name with a dot", "InternalAnalog", "A.B", "Units", false},
        {"empty name", "InternalAnalog", "", "Units", false},
        {"folder name over the full-name limit", "Folder", longest + "n", "Units", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder file;
        file.U32(378).Props().U32(1).Str(c.type).Str(c.tag).Props({{c.property, CValue(1.0)}});
        // A folder's record also needs a child count. Without it the stream would be too short,
        // and the load would fail for that reason instead of the long name.
        if (c.type == "Folder")
            file.U32(0);
        EXPECT_EQ(Load(db, file.Get()), c.loads);
    }
}

// "Tag01" and "tag1" differ in case and in a leading zero, yet the folder takes them for the same
// name, even with different types. The load fails as a whole, so the first of the two is gone as
// well.
TEST_F(ConfigFixture, TwoChildrenTheFolderFindsEqualFailTheLoad)
{
    StreamBuilder file;
    file.U32(378).Props().U32(2);
    file.Str("Folder").Str("Tag01").Props().U32(0);
    file.Str("InternalAnalog").Str("tag1").Props();
    EXPECT_FALSE(Load(db, file.Get()));
    EXPECT_EQ(db.FindTagByFullName("Tag01"), nullptr);
}

// A saved value the property does not take (a text that is no number, a
// limit that is not finite) leaves the default and a warning that names
// the tag and the property.
TEST_F(ConfigFixture, AValueThatDoesNotConvertIsDropped)
{
    struct Case {
        char const* type;
        char const* property;
        CValue value;
        double kept;
        char const* reason;
    } const cases[] = {
        {"InternalAnalog", "MaxScale", CValue(std::string("not a number")), 100,
         "Could not convert 'not a number' to 'a number'."},
        {"InternalAnalog", "MaxScale", CValue(std::string("2abc")), 100, "Could not convert '2abc' to 'a number'."},
        {"AlarmTagAnalogLevel", "HighLimit", CValue(std::nan("")), 80, "is not a finite number"},
        {"AlarmTagAnalogLevel", "Deadband", CValue(-std::numeric_limits<double>::infinity()), 1,
         "is not a finite number"},
        // A whole-number property takes only a whole number in its range.
        {"AlarmTagAnalogLevel", "HighSeverity", CValue(uint16_t(5000)), 500,
         "The maximum value of 'HighSeverity' is 1000."},
        {"AlarmTagAnalogLevel", "LowSeverity", CValue(2.5), 500, "Value '2.5' is outside the range of type 'UINT'."},
        {"AlarmTagAnalogLevel", "NormalSeverity", CValue(uint16_t(0)), 500,
         "The minimum value of 'NormalSeverity' is 1."},
    };
    // The load itself succeeds in each case; just the one value is dropped. A text that merely
    // begins with a number, such as "2abc", is refused whole and not read as 2.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.property);
        log.Clear();
        StreamBuilder file;
        file.U32(378).Props().U32(1).Str(c.type).Str("A");
        file.Props({{c.property, c.value}});
        ASSERT_TRUE(Load(db, file.Get()));
        CValue kept;
        db.FindTagByFullName("A")->GetPropertyValue(378, c.property, kept);
        CErrorLogToNull ignore;
        // The severities are whole numbers and the limits are doubles, so the kept value is
        // converted to a double before it is compared with the table.
        EXPECT_TRUE(kept.ChangeType(ignore, ErrorLocationNull(), ET_LREAL));
        EXPECT_EQ(kept.GetLREAL(), c.kept);
        std::string const said = std::string("Tag 'A', the saved value of property '") + c.property + "' is not taken";
        EXPECT_NE(log.GetOutputLog().find(said), std::string::npos) << log.GetOutputLog();
        EXPECT_NE(log.GetOutputLog().find(c.reason), std::string::npos) << log.GetOutputLog();
    }
}

TEST_F(ConfigFixture, EveryRegisteredTypeRoundTrips)
{
    // A text and a number of its own on each tag that has them.
    CDatabaseTagFolder* templates = AddEveryType("", "text ", 12.5);
    CDatabaseTagFolder* linked = Folder(db, "Linked");
    linked->LinkToTemplateFolder(templates, newTags, changes);
    db.LinkFoldersToTemplates(false);
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    linked->GetChildren(count, children);
    std::unique_ptr<CDatabaseTag*[]> const owned(children);
    CDatabaseTag* overridden = nullptr;
    CZVProperty* property = nullptr;
    // Looks for the first editable property among the linked children. The inner loop has no
    // break, so the second test of property keeps a later field from replacing the one found.
    for (unsigned int i = 0; i < count && property == nullptr; ++i)
        for (auto const& field : children[i]->GetDynamicFields())
            if (field->GetPropertyType()->CanEdit() && property == nullptr) {
                overridden = children[i];
                property = field.get();
            }
    ASSERT_NE(property, nullptr);
    overridden->SetLocalProperty(378, property, true);

    Bytes const first = Saved(db);
    CDatabase fresh(drivers, nullptr, formats, parameters, nullptr);
    ASSERT_TRUE(Load(fresh, first));
    // Equal bytes show that a second save loses nothing, and the equal dumps compare the trees in
    // memory, including link states and overrides.
    EXPECT_EQ(Saved(fresh), first);
    EXPECT_EQ(Dump(fresh), Dump(db));
    EXPECT_TRUE(fresh.FindTagByFullName("Linked." + overridden->GetName())->IsLocalProperty(property->GetName()));
}

// The directory itself stays, and so does a subdirectory whose name starts with a dot, with its
// content; a file whose name starts with a dot is deleted.
TEST_F(ConfigFixture, CleanDirectoryRemovesWhatIsInsideOnly)
{
    std::string const clean = folder.File("clean");
    std::string const outside = folder.File("outside");
    // Parents stand before their children in this list, because create_directory makes one level
    // at a time.
    for (std::string const& path : {clean, clean + "/sub", clean + "/sub/deeper", clean + "/.kept", outside})
        std::filesystem::create_directory(path);
    for (std::string const& path : {clean + "/file", clean + "/.dotfile", clean + "/sub/a", clean + "/sub/deeper/b",
                                    clean + "/.kept/c", outside + "/precious"})
        WriteFileBytes(path, {1});
    // The link must be removed as a link. Following it would delete the file in the outside
    // directory, which is checked at the end.
    std::filesystem::create_directory_symlink(outside, clean + "/link");

    db.CleanDirectory(CZVFilePath(clean));

    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(clean))
        left.push_back(entry.path().string().substr(clean.size()));
    // The order in which a directory is walked is unspecified, so the names are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/.kept", "/.kept/c"}));
    EXPECT_EQ(ReadFileBytes(outside + "/precious"), (Bytes{1}));
    EXPECT_NE(log.GetOutputLog().find("Deleted: " + clean + "/sub"), std::string::npos);
    EXPECT_NE(log.GetOutputLog().find("CleanDirectory '" + clean + "'..."), std::string::npos);
}

} // namespace ZV_TEST_FILE_ID
