/*
 * Checks the six internal tag types: the sizes of their configuration and data, how they take
 * initial values and saved states, the write commands, and what is registered for menus and
 * commands. A typical test makes a tag with Create, gives it a configuration with Configure, sends
 * a client write through RunCommand, and reads the outcome with ValueText, GetQuality and
 * TakeEventTexts. At start-up the order matters: configure, load the saved state if there is one,
 * then call InitialiseTagsAfterLoadState. A client edit on a new tag needs no such second step.
 * Tests that go through several rows with tags build a new CRecordingCollection for each row when
 * events are checked, so one row's events cannot show up in the next.
 */
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "DriverManager.h"
#include "EventQueue.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "InternalTags.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "RootTag.h"
#include "StringFromQuality.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVObject.h"
#include "ZVPropertyBool.h"
#include "ZVPropertyInt.h"
#include "ZVReaderWriterLock.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Makes the tag through the type's own factory and hands ownership to the caller. The tests
// declare the collection before the tag, so the tag is destroyed first and does not outlive the
// collection it was created in. A type that makes something other than a data point fails the
// expectation, and the result is then null.
std::unique_ptr<CBaseTagDataPoint> Create(CRecordingCollection& collection, MetadataTagType const& type,
                                          char const* fullName = "Plant.Tag")
{
    TagCreationContext context{collection, type, fullName};
    CBaseTag* tag = type.GetCreatable()->CreateTag(context);
    auto* point = dynamic_cast<CBaseTagDataPoint*>(tag);
    EXPECT_NE(point, nullptr);
    return std::unique_ptr<CBaseTagDataPoint>(point);
}

// Lays the named values out as a configuration of the given version and applies it to the tag.
// Each call builds a complete configuration, so a setting left out falls back to its default and
// does not keep the value of an earlier call. The reason decides when an initial value takes
// effect.
void Configure(CBaseTag& tag, TagConfigChangeReason reason, std::map<std::string, CValue> const& values,
               unsigned int version = 378)
{
    MetadataTagMemoryLayout const layout(version, tag.GetMetadataTagType());
    tag.ChangeConfiguration(reason, BuildTagConfiguration(layout, 0, values));
}

// A new tag of the type, created at start-up, that loaded a saved state
// whose data block was `block`.
std::unique_ptr<CBaseTagDataPoint> Restored(CRecordingCollection& collection, MetadataTagType const& type,
                                            std::vector<uint8_t> const& block)
{
    // The buffer has to outlive the reader made from it below. Saving and loading both pass 2, so
    // the state is read back in the form it was written.
    BinaryOutputBuffer saved(BinaryStringLength7Bit);
    std::unique_ptr<CBaseTagDataPoint> before = Create(collection, type);
    EXPECT_TRUE(before->SetLocalCopy(block));
    before->SaveTagState(2, saved);
    std::unique_ptr<CBaseTagDataPoint> after = Create(collection, type);
    // The configuration comes before the state, as at a real start-up.
    // InitialiseTagsAfterLoadState is left to the caller, so a test can look at what loading alone
    // has done.
    Configure(*after, TagConfigChangeStartup, {});
    CBinaryInputFromBinaryOutputBuffer in(saved);
    after->LoadTagState(2, in);
    return after;
}

// The value of any internal tag as text, for comparisons across kinds.
std::string ValueText(CBaseTag const& tag)
{
    // Each kind has its own GetValue type, so the kind is found by trying the casts in turn. An
    // analog value goes through std::to_string and has six decimals: 1.5 gives "1.500000". A tag
    // of no listed kind gives "?", which fails a comparison without a crash.
    if (auto const* t = dynamic_cast<CBaseTagDataPointAnalog const*>(&tag))
        return std::to_string(t->GetValue());
    if (auto const* t = dynamic_cast<CBaseTagDataPointDigital const*>(&tag))
        return t->GetValue() ? "true" : "false";
    if (auto const* t = dynamic_cast<CBaseTagDataPointDword const*>(&tag))
        return std::to_string(t->GetValue());
    if (auto const* t = dynamic_cast<CBaseTagDataPointLword const*>(&tag))
        return std::to_string(t->GetValue());
    if (auto const* t = dynamic_cast<CBaseTagDataPointString const*>(&tag))
        return t->GetValue();
    if (auto const* t = dynamic_cast<CBaseTagDataPointWord const*>(&tag))
        return std::to_string(t->GetValue());
    return "?";
}

// Returns the messages in queue order and checks the fields that are the same for each write event
// on the way. It expects the source "Plant.Tag" and the user "Operator", so it suits tags made
// with Create's default name and commands sent by RunCommand.
std::vector<std::string> TakeEventTexts(CRecordingCollection& collection)
{
    CEventQueue taken;
    collection.GetDriverManager().GetEventLogQueue().GetAllEvents(taken);
    std::vector<std::string> texts;
    for (CEventQueue::EventRecordWithSequenceNumber const& event : taken.GetEvents()) {
        EventRecord const& record = event.m_Record;
        EXPECT_EQ(record.m_EventType, EventRecord::TypeTracking);
        EXPECT_EQ(record.m_EventCategoryId, InternalTagWriteEventCategory);
        // The texts of a record are bytes with a separate length, so they are built from both and
        // do not rely on a terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(record.m_Source), record.m_SourceLength), "Plant.Tag");
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(record.m_UserName), record.m_UserNameLength), "Operator");
        texts.emplace_back(reinterpret_cast<char const*>(record.m_Message), record.m_MessageLength);
    }
    return texts;
}

// Runs a command as a client with the given world rights; returns its
// completion code.
uint8_t RunCommand(CBaseTag& tag, char const* command, std::vector<CValue> const& arguments,
            uint32_t rights = DataPointWriteRight)
{
    CClientAccessContext const context("Operator", rights);
    auto* request = new TaskQueueReqTagCommand(context, tag.GetFullName(), command,
                                               static_cast<unsigned>(arguments.size()), arguments.data(), nullptr,
                                               {});
    // ExecuteTagCommand has to return true for refused commands too: it says that the command was
    // dealt with, while success or refusal is in the completion code.
    EXPECT_TRUE(tag.ExecuteTagCommand(request));
    // The code is read before Release, because the request must not be touched once this reference
    // is given up.
    uint8_t const code = request->GetCompletionCode();
    request->Release();
    return code;
}

struct TypeRow {
    MetadataTagType const* type;
    // Size of the type's own configuration fields in four version bands: up to 312, 313 to 333,
    // 334 to 338, and from 339 on. The part that belongs to the kind is not included; kindSize
    // gives it for the same version.
    unsigned int below313, from313, from334, from339;
    unsigned int dataSize;
    unsigned int (*kindSize)(unsigned int version);
};

TEST(InternalTags, ConfigurationAndDataSizesByVersion)
{
    // For analog, the own part is 0 at 312, 9 at 313, 11 at 334 and 12 at 339, so GetSizes must
    // return the kind's size plus 11 at version 338. The long word has 11 in every band, since
    // GetSizes is asked about old versions for it as well.
    TypeRow const rows[] = {
        {&g_InternalAnalog, 0, 9, 11, 12, 51, GetTagAnalogConfigSize},
        {&g_InternalDigital, 0, 2, 4, 4, 46, GetTagDigitalConfigSize},
        {&g_InternalDword, 0, 5, 7, 7, 43, GetTagDwordConfigSize},
        {&g_InternalLword, 11, 11, 11, 11, 51, GetTagLwordConfigSize},
        {&g_InternalString, 0, 9, 11, 11, 678, GetTagStringConfigSize},
        {&g_InternalWord, 0, 3, 5, 5, 39, GetTagWordConfigSize},
    };
    for (TypeRow const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        // The versions lie on both sides of each change (312 and 313, 333 and 334, 338 and 339),
        // so a limit that is off by one shows up. 378 is the version Configure uses by default.
        struct {
            unsigned int version, size;
        } const points[] = {{312, row.below313}, {313, row.from313}, {333, row.from313}, {334, row.from334},
                            {338, row.from334},  {339, row.from339}, {378, row.from339}};
        for (auto const& point : points) {
            unsigned int configuration = 0;
            unsigned int data = 0;
            row.type->GetCreatable()->GetSizes(point.version, configuration, data);
            // The kind's part, then the type's own fields.
            EXPECT_EQ(configuration, row.kindSize(point.version) + point.size) << point.version;
            EXPECT_EQ(data, row.dataSize) << point.version;
            // The registered properties lay the block out with that size
            // after the kind's part (the long word type exists from 348 on).
            if (point.version >= row.type->GetTargetVersion()) {
                MetadataTagMemoryLayout const layout(point.version, *row.type);
                // The base class comes back as a more general type. The cast holds because the
                // direct base of each internal type is the metadata type of its kind, and
                // subtracting that layout leaves just the internal type's own fields.
                MetadataTagMemoryLayout const kind(point.version, *static_cast<MetadataTagType const*>(
                                                                       row.type->GetBaseClass()));
                EXPECT_EQ(layout.GetTotalSize() - kind.GetTotalSize(), point.size) << point.version;
            }
        }
    }
}

TEST(InternalTags, InitialValueAgainstSavedState)
{
    // A saved state of 3.0 with quality 192.
    CRecordingCollection collection;
    // The state is written once and read by several rows, each with its own reader, so each row
    // starts at the beginning of the buffer.
    BinaryOutputBuffer saved(BinaryStringLength7Bit);
    {
        std::unique_ptr<CBaseTagDataPoint> before = Create(collection, g_InternalAnalog);
        Configure(*before, TagConfigChangeStartup, {});
        static_cast<CBaseTagDataPointAnalog&>(*before).SetVQT(false, 3.0, 192, CZVTimestamp::UTCNow());
        before->SaveTagState(2, saved);
    }
    // Mode 0 does not apply the initial value, mode 1 applies it when no state was loaded, and
    // mode 2 applies it in both cases. With the saved 3.0 and the initial 12.5, mode 1 ends at 3.0
    // after a load and mode 2 at 12.5. An applied initial value brings quality 192; without value
    // or state the quality stays 0.
    struct Row {
        uint8_t apply;
        bool stateSaved;
        double value;
        uint16_t quality;
    } const rows[] = {
        {0, false, 0.0, 0}, {0, true, 3.0, 192},  {1, false, 12.5, 192},
        {1, true, 3.0, 192}, {2, false, 12.5, 192}, {2, true, 12.5, 192},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.apply) + (row.stateSaved ? " saved" : " not saved"));
        std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, g_InternalAnalog);
        Configure(*tag, TagConfigChangeStartup,
                  {{"ApplyInitialValue", CValue(static_cast<unsigned char>(row.apply))},
                   {"InitialValue", CValue(12.5)}});
        // Start-up creation leaves the value to InitialiseTagsAfterLoadState.
        EXPECT_EQ(tag->GetQuality(), 0);
        if (row.stateSaved) {
            CBinaryInputFromBinaryOutputBuffer in(saved);
            tag->LoadTagState(2, in);
        }
        // This has to follow the load: mode 1 can be decided only once it is known whether a state
        // was loaded.
        tag->InitialiseTagsAfterLoadState();
        EXPECT_EQ(static_cast<CBaseTagDataPointAnalog&>(*tag).GetValue(), row.value);
        EXPECT_EQ(tag->GetQuality(), row.quality);
    }
}

// A restored digital state starts outside its blink phase, in the colour the
// server's colours give it now: forced, else bad quality, else none; the
// source's value by its own quality.
TEST(InternalTags, RestoredDigitalBlinksInTheServersColours)
{
    // Declared outside the loop because the collections get a pointer to it. The two colours
    // differ, so mixing up forced and bad quality would be noticed.
    TagDatabaseGlobalConfig config;
    config.m_BadQuality = CColourValue(ZVColourRGB(255, 0, 0));
    config.m_Forced = CColourValue(ZVColourRGB(0, 0, 255));
    uint32_t const bad = config.m_BadQuality.GetColour().GetRGB();
    uint32_t const forced = config.m_Forced.GetColour().GetRGB();
    // Where the fields lie in the digital block.
    MetadataTagDataLayout const layout(378, MetadataTagDigitalData());
    // Finds a field by name, so the test does not depend on where fields lie in the block. An
    // unknown name records a failure and gives offset 0, and the test runs on.
    auto offset = [&layout](char const* name) {
        for (auto const& field : layout.GetFields())
            if (field.m_Name == name)
                return field.m_Offset;
        ADD_FAILURE() << name;
        return 0u;
    };
    unsigned int const forcedAt = offset("Forced"), unforcedQualityAt = offset("UnforcedQuality");
    unsigned int const colourAt = offset("BlinkColor"), unforcedColourAt = offset("UnforcedBlinkColor");
    unsigned int const stateAt = offset("BlinkState"), unforcedStateAt = offset("UnforcedBlinkState");
    // The colour follows the forced flag first and then the quality; the unforced colour looks at
    // the unforced quality alone. In the third row both qualities are 24 and the tag is forced, so
    // the colour is the forced one and the unforced colour the bad one. In the second row the
    // source is good at 192, so its colour is 0.
    struct Row {
        char const* what;
        bool withConfig;
        uint16_t quality, unforcedQuality;
        uint8_t isForced;
        uint32_t colour, unforcedColour;
    } const rows[] = {
        {"good", true, 192, 192, 0, 0, 0},
        {"bad quality", true, 24, 192, 0, bad, 0},
        {"forced with a bad source", true, 24, 24, 1, forced, bad},
        {"no server colours", false, 24, 24, 1, 0, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        CRecordingCollection collection;
        collection.SetTagDatabaseConfig(row.withConfig ? &config : nullptr);
        std::vector<uint8_t> saved(GetTagDigitalDataSize(), 0);
        // The quality sits at byte 8 of the block; GetQuality reads it back at the end of the
        // loop.
        std::memcpy(saved.data() + 8, &row.quality, 2);
        saved[forcedAt] = row.isForced;
        std::memcpy(saved.data() + unforcedQualityAt, &row.unforcedQuality, 2);
        // The saved colours are filled with a pattern that no row expects, so a colour carried
        // over from the saved state fails the test, also in the rows that expect 0.
        std::memset(saved.data() + colourAt, 0x5A, 4);
        std::memset(saved.data() + unforcedColourAt, 0x5A, 4);
        // Both blink states are saved as 1, so the zeros expected below prove a reset and not just
        // an untouched block.
        saved[stateAt] = saved[unforcedStateAt] = 1;
        std::unique_ptr<CBaseTagDataPoint> tag = Restored(collection, g_InternalDigital, saved);
        // InitialiseTagsAfterLoadState has not been called here, so the colours and blink states
        // must already be right when the load is done.
        std::vector<uint8_t> const block = tag->GetLocalCopy();
        uint32_t colour = 0;
        uint32_t unforcedColour = 0;
        std::memcpy(&colour, block.data() + colourAt, 4);
        std::memcpy(&unforcedColour, block.data() + unforcedColourAt, 4);
        EXPECT_EQ(colour, row.colour);
        EXPECT_EQ(unforcedColour, row.unforcedColour);
        EXPECT_EQ(block[stateAt], 0);
        EXPECT_EQ(block[unforcedStateAt], 0);
        EXPECT_EQ(tag->GetQuality(), row.quality);
    }
}

TEST(InternalTags, LaterChangeWithoutLoadedStateAppliesAtOnce)
{
    CRecordingCollection collection;
    std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, g_InternalWord);
    // With a client edit as the reason, the initial value is there as soon as the configuration is
    // applied; no InitialiseTagsAfterLoadState follows.
    Configure(*tag, TagConfigChangeClientEdit,
              {{"ApplyInitialValue", CValue(static_cast<unsigned char>(1))},
               {"InitialValue", CValue(static_cast<unsigned short>(77))}});
    EXPECT_EQ(ValueText(*tag), "77");
    EXPECT_EQ(tag->GetQuality(), 192);

    // Never: a later change leaves the value alone.
    std::unique_ptr<CBaseTagDataPoint> never = Create(collection, g_InternalWord);
    // ApplyInitialValue is left out, which also shows that its default is not to apply the value.
    Configure(*never, TagConfigChangeClientEdit, {{"InitialValue", CValue(static_cast<unsigned short>(77))}});
    EXPECT_EQ(ValueText(*never), "0");

    // A configuration older than the initial value has none.
    std::unique_ptr<CBaseTagDataPoint> old = Create(collection, g_InternalWord);
    // The word type has no configuration fields of its own at version 312, so neither named
    // setting has a place in the layout and the tag keeps its 0.
    Configure(*old, TagConfigChangeClientEdit,
              {{"ApplyInitialValue", CValue(static_cast<unsigned char>(1))},
               {"InitialValue", CValue(static_cast<unsigned short>(77))}},
              312);
    EXPECT_EQ(ValueText(*old), "0");
}

// One write and what it must leave behind. The value is compared as ValueText gives it. In the
// event text, %s and %g mark the places for the texts of quality 0 and quality 192.
struct WriteRow {
    MetadataTagType const* type;
    char const* command;
    std::vector<CValue> arguments;
    char const* value;
    uint16_t quality;
    char const* event;   // null: none
};

TEST(InternalTags, WriteCommandsOnEveryType)
{
    // The quality texts come from CStringFromQuality, so the expected messages follow its wording
    // instead of repeating it.
    std::string const bad = CStringFromQuality(0, true).Text();
    std::string const good = CStringFromQuality(192, true).Text();
    // Many arguments are not of the tag's own type, so the conversion is tested too: a text for
    // the double word, a number for the string. 4000000000 is above the signed 32-bit range and
    // 18000000000000000000 above the signed 64-bit range. The analog event is rounded to the
    // default three digits, while the stored value is not: 2/3 logs as 0.667 but reads 0.666667.
    std::vector<WriteRow> const rows = {
        {&g_InternalAnalog, "WriteValue", {CValue(2.0 / 3.0)}, "0.666667", 192, "Write new tag value 0.667."},
        {&g_InternalAnalog, "WriteValueQuality", {CValue(1.5), CValue(0)}, "1.500000", 0,
         "Write new tag value 1.500 with quality 0 (%s)."},
        {&g_InternalDigital, "WriteValue", {CValue(true)}, "true", 192, "Write new tag value 'On'."},
        {&g_InternalDigital, "WriteValueQuality", {CValue(true), CValue(0)}, "true", 0,
         "Write new tag value 'On' with quality 0 (%s)."},
        {&g_InternalDword, "WriteValue", {CValue("4000000000", ET_WSTRING)}, "4000000000", 192,
         "Write new tag value 4000000000."},
        {&g_InternalDword, "WriteValueQuality", {CValue(5), CValue(192)}, "5", 192,
         "Write new tag value 5 with quality 192 (%g)."},
        {&g_InternalLword, "WriteValue", {CValue(18000000000000000000ull, ET_ULINT)}, "18000000000000000000", 192,
         "Write new tag value 18000000000000000000."},
        {&g_InternalLword, "WriteValueQuality", {CValue(9), CValue(0)}, "9", 0,
         "Write new tag value 9 with quality 0 (%s)."},
        {&g_InternalString, "WriteValue", {CValue(42)}, "42", 192, "Write new tag value '42'."},
        {&g_InternalString, "WriteValueQuality", {CValue("Öl", ET_WSTRING), CValue(0)}, "Öl", 0,
         "Write new tag value 'Öl' with quality 0 (%s)."},
        {&g_InternalWord, "WriteValue", {CValue(65535)}, "65535", 192, "Write new tag value 65535."},
        {&g_InternalWord, "WriteValueQuality", {CValue(3), CValue(0)}, "3", 0,
         "Write new tag value 3 with quality 0 (%s)."},
    };
    for (WriteRow const& row : rows) {
        SCOPED_TRACE(std::string(row.type->GetTypeName()) + " " + row.command);
        CRecordingCollection collection;
        std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, *row.type);
        Configure(*tag, TagConfigChangeClientEdit, {});
        EXPECT_EQ(RunCommand(*tag, row.command, row.arguments), TagCompletionSuccess);
        EXPECT_EQ(ValueText(*tag), row.value);
        EXPECT_EQ(tag->GetQuality(), row.quality);
        std::string expected = row.event;
        // Both markers are two characters long, hence the 2 in replace. A row without a marker is
        // left as it is.
        if (size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, bad);
        if (size_t at = expected.find("%g"); at != std::string::npos)
            expected.replace(at, 2, good);
        // The whole list is compared, so a second event for the same write fails as well as a
        // missing one.
        EXPECT_EQ(TakeEventTexts(collection), std::vector<std::string>{expected});
    }
}

TEST(InternalTags, RefusedWritesChangeLogAndStoreNothing)
{
    // The first row grants each right except Write, which shows that no other right can stand in
    // for it. The codes tell the causes apart: no right, a value that does not convert, a missing
    // argument, or a text that is too long. Rows that name no type use the word tag.
    struct Row {
        char const* what;
        char const* command;
        std::vector<CValue> arguments;
        uint32_t rights;
        uint8_t code;
        MetadataTagType const* type = &g_InternalWord;
    } const rows[] = {
        {"no Write right", "WriteValue", {CValue(5)}, 0xFFFFFFFF & ~DataPointWriteRight, TagCompletionAccessDenied},
        {"no right, with quality", "WriteValueQuality", {CValue(5), CValue(192)}, 0, TagCompletionAccessDenied},
        {"no right, with timestamp", "WriteValueQualityTimestamp", {CValue(5), CValue(192), CValue(0)}, 0,
         TagCompletionAccessDenied},
        {"value does not convert", "WriteValue", {CValue("five", ET_WSTRING)}, DataPointWriteRight,
         TagCompletionTypeMismatch},
        {"quality missing", "WriteValueQuality", {CValue(5)}, DataPointWriteRight, TagCompletionFailed},
        {"timestamp missing", "WriteValueQualityTimestamp", {CValue(5), CValue(0)}, DataPointWriteRight,
         TagCompletionFailed},
        // A text the tag cannot hold whole (161 UTF-16 units), never cut.
        {"text too long", "WriteValue", {CValue(std::string(161, 'x'))}, DataPointWriteRight,
         TagCompletionOutOfRange, &g_InternalString},
        {"text too long, with quality", "WriteValueQuality", {CValue(std::string(161, 'x')), CValue(192)},
         DataPointWriteRight, TagCompletionOutOfRange, &g_InternalString},
        {"text too long, with timestamp", "WriteValueQualityTimestamp",
         {CValue(std::string(161, 'x')), CValue(192), CValue(0)}, DataPointWriteRight, TagCompletionOutOfRange,
         &g_InternalString},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        CRecordingCollection collection;
        std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, *row.type);
        Configure(*tag, TagConfigChangeClientEdit, {});
        // The whole data block is kept for the comparison, so a refused write may not touch the
        // quality or the timestamp either.
        std::vector<uint8_t> const before = tag->GetLocalCopy();
        EXPECT_EQ(RunCommand(*tag, row.command, row.arguments, row.rights), row.code);
        EXPECT_EQ(tag->GetLocalCopy(), before);
        EXPECT_TRUE(TakeEventTexts(collection).empty());
    }
}

TEST(InternalTags, WriteWithTimestampSetsAllThreeAndLogsNothing)
{
    CZVTimestamp time;
    ASSERT_TRUE(time.SetDate(2020, 1, 1));
    CValue stamp;
    stamp.SetTimestamp(time);
    // The analog type does not register this command (see CommandsAsRegistered), yet its tag must
    // carry it out like the word tag, which does.
    for (MetadataTagType const* type : {&g_InternalWord, &g_InternalAnalog}) {
        SCOPED_TRACE(type->GetTypeName());
        CRecordingCollection collection;
        std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, *type);
        Configure(*tag, TagConfigChangeClientEdit, {});
        EXPECT_EQ(RunCommand(*tag, "WriteValueQualityTimestamp", {CValue(7), CValue(0), stamp}), TagCompletionSuccess);
        // Compared as numbers, because the word tag gives "7" and the analog tag "7.000000".
        EXPECT_EQ(std::stod(ValueText(*tag)), 7.0);
        EXPECT_EQ(tag->GetQuality(), 0);
        EXPECT_EQ(tag->GetTimestamp().GetVMTimeMS(), time.GetVMTimeMS());
        EXPECT_TRUE(TakeEventTexts(collection).empty());
    }
}

// A write reaches history only when the tag keeps it, with the written
// quality and time (the writer's time marked as such).
TEST(InternalTags, WritesGoToHistoryWhenEnabled)
{
    // The folder and the error summary are declared before the index that uses them, so they are
    // still there when the index is destroyed.
    ZVTestTempDir folder;
    HistoricTableErrorSummary errors;
    CHistoricDataIndex index(ZVFileSystem::GetInstance(), &errors, nullptr);
    ASSERT_TRUE(index.InitialiseHistoricData(CZVFilePath(folder.Path())));
    CZVTimestamp time;
    ASSERT_TRUE(time.SetDate(2020, 1, 1));
    CValue stamp;
    stamp.SetTimestamp(time);
    // Reason 1 marks a time given by the writer, reason 0 a time set by the tag itself. All rows
    // share one index, so each has its own tag name and cannot find another row's table.
    struct Row {
        char const* name;
        bool enabled;
        char const* command;
        std::vector<CValue> arguments;
        uint16_t quality;
        uint8_t reason;
    } const rows[] = {
        {"Plant.Kept", true, "WriteValueQualityTimestamp", {CValue(7), CValue(0), stamp}, 0, 1},
        {"Plant.KeptNow", true, "WriteValueQuality", {CValue(7), CValue(24)}, 24, 0},
        {"Plant.NotKept", false, "WriteValue", {CValue(7)}, 192, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordingCollection collection;
        TagCreationContext context{collection, g_InternalWord, row.name};
        // Create does not set an index in the context, so this test builds the context and the tag
        // itself.
        context.m_pHistoricDataIndex = &index;
        std::unique_ptr<CBaseTag> tag(g_InternalWord.GetCreatable()->CreateTag(context));
        Configure(*tag, TagConfigChangeClientEdit, {{"HistoricEnable", CValue(row.enabled)}});
        ASSERT_EQ(RunCommand(*tag, row.command, row.arguments), TagCompletionSuccess);
        CHistoricDataTable* table = index.GetHistoricTable(row.name);
        if (!row.enabled) {
            // Without HistoricEnable there is not even an empty table. The loop goes on here, as
            // there is nothing to read or release.
            EXPECT_EQ(table, nullptr);
            continue;
        }
        ASSERT_NE(table, nullptr);
        index.FlushData();
        std::vector<unsigned char> record(table->GetRecordSize());
        // The lock is held just for the search, which copies the record into the local buffer. The
        // result is checked after unlocking, because a failed ASSERT returns at once and would
        // leave the table locked.
        table->GetLock().LockRead();
        bool const found = table->UpperBound(0, record.data());
        table->GetLock().UnLockRead();
        ASSERT_TRUE(found);
        CValue value;
        ASSERT_TRUE(CHistoricDataIndex::GetValueFromHistoricDataRecord(ET_UINT, record.data(),
                                                                       static_cast<unsigned>(record.size()), value));
        EXPECT_EQ(value.GetUINT(), 7);
        uint16_t quality = 0;
        // Copied out with memcpy, since the record is a plain byte array and a field in it need
        // not be aligned.
        std::memcpy(&quality, record.data() + CHistoricDataTable::QualityOffset, sizeof quality);
        EXPECT_EQ(quality, row.quality);
        EXPECT_EQ(record[CHistoricDataTable::ReasonOffset], row.reason);
        // The record starts with its 64-bit time. Comparing it with the tag's own timestamp works
        // both for a time the writer gave and for one taken during the write.
        int64_t stored = 0;
        std::memcpy(&stored, record.data(), sizeof stored);
        EXPECT_EQ(stored, static_cast<CBaseTagDataPoint*>(tag.get())->GetTimestamp().GetValue());
        // Gives back the reference that came with GetHistoricTable, after the last use of the
        // table.
        table->Release();
    }
}

TEST(InternalTags, AnalogWritesWithinScaleWhenLimited)
{
    CRecordingCollection collection;
    std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, g_InternalAnalog);
    Configure(*tag, TagConfigChangeClientEdit,
              {{"MinScale", CValue(0.0)}, {"MaxScale", CValue(10.0)}, {"LimitValueToScale", CValue(true)}});
    // A value above the scale is refused and not cut down to 10.
    EXPECT_EQ(RunCommand(*tag, "WriteValue", {CValue(11.0)}), TagCompletionFailed);
    EXPECT_EQ(RunCommand(*tag, "WriteValue", {CValue(9.0)}), TagCompletionSuccess);
    // This configuration leaves out LimitValueToScale and so switches it off. The scale is still 0
    // to 10, which shows that the scale alone does not limit writes.
    Configure(*tag, TagConfigChangeClientEdit, {{"MinScale", CValue(0.0)}, {"MaxScale", CValue(10.0)}});
    EXPECT_EQ(RunCommand(*tag, "WriteValue", {CValue(11.0)}), TagCompletionSuccess);
    EXPECT_EQ(ValueText(*tag), "11.000000");
}

TEST(InternalTags, OtherCommandsGoToTheBase)
{
    CRecordingCollection collection;
    std::unique_ptr<CBaseTagDataPoint> tag = Create(collection, g_InternalDigital);
    // The internal tag does not know "Run", but the request must still be completed: RunCommand
    // expects true from ExecuteTagCommand, and the code is a plain failure.
    EXPECT_EQ(RunCommand(*tag, "Run", {}), TagCompletionFailed);
}

TEST(InternalTags, StringRestoresItsWholeTextAtACodePointBoundary)
{
    // No initial value is configured, so InitialiseTagsAfterLoadState must leave the restored text
    // and its quality of 192 alone.
    auto restore = [](std::vector<uint8_t> const& block) {
        CRecordingCollection collection;
        std::unique_ptr<CBaseTagDataPoint> after = Restored(collection, g_InternalString, block);
        after->InitialiseTagsAfterLoadState();
        EXPECT_EQ(after->GetQuality(), 192);
        return ValueText(*after);
    };
    // Builds a string tag's data block by hand: the quality at its offset, then at the value
    // offset a 16-bit count of UTF-16 units followed by the units. Nothing here checks the length,
    // so the caller must stay within the 160 units the tag can hold.
    auto block = [](std::u16string const& units) {
        std::vector<uint8_t> bytes(GetTagStringDataSize(), 0);
        uint16_t const quality = 192;
        std::memcpy(bytes.data() + CBaseTagDataPoint::QualityOffset, &quality, sizeof quality);
        auto const count = static_cast<uint16_t>(units.size());
        std::memcpy(bytes.data() + CBaseTagDataPoint::ValueOffset, &count, sizeof count);
        std::memcpy(bytes.data() + CBaseTagDataPoint::ValueOffset + 2, units.data(), 2 * units.size());
        return bytes;
    };
    // 150 two-byte characters: 300 bytes of UTF-8, all of it restored.
    std::string wide;
    for (int i = 0; i < 150; ++i)
        wide += "é";
    EXPECT_EQ(restore(block(std::u16string(150, u'é'))), wide);
    // A pair cut in half by the end of the block loses its lead unit only.
    std::u16string cut(159, u'a');
    // 159 letters and this unit make 160, the most the tag holds. A lead surrogate without its
    // partner has no UTF-8 form, so it has to go, while the 159 letters before it stay.
    cut += u'\xD83D';
    EXPECT_EQ(restore(block(cut)), std::string(159, 'a'));
}

// A tag's configuration object, as the tag database hands it to callbacks,
// with the menu settings and the display digits.
class TagObject : public CZVObject {
public:
    // Each property is looked up by name in the type's metadata and attached to this object, so
    // the type must have all three. The analog type, the one used with this class here, does.
    TagObject(MetadataTagType const& type, bool showWrite, bool showWriteQuality, int digits)
        : CZVObject(&type), m_ShowWrite(this, type.FindProperty("ShowWriteValue"), showWrite),
          m_ShowWriteQuality(this, type.FindProperty("ShowWriteValueQuality"), showWriteQuality),
          m_Digits(this, type.FindProperty("DisplayDigits"), digits)
    {
    }
    // Reports the type given to the constructor, so this one class can stand for a tag of
    // whichever type a test passes in.
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }

private:
    CZVPropertyBool m_ShowWrite;
    CZVPropertyBool m_ShowWriteQuality;
    CZVPropertyInt m_Digits;
};

TEST(InternalTags, MenuCallbacksFollowTheConfiguration)
{
    // The last row sets both values to the opposite of the defaults. At version 333 the callbacks
    // must ignore them and offer the plain write but not the one with quality.
    struct Row {
        unsigned int version;
        bool showWrite, showWriteQuality;
        bool offersWrite, offersWriteQuality;
    } const rows[] = {
        {378, true, false, true, false},
        {378, false, true, false, true},
        // Before the settings existed the defaults hold.
        {333, false, true, true, false},
    };
    for (Row const& row : rows) {
        TagObject object(g_InternalAnalog, row.showWrite, row.showWriteQuality, 3);
        EXPECT_EQ(InternalTagCallbacks::ShowWriteValue(row.version, &object, nullptr, nullptr), row.offersWrite);
        EXPECT_EQ(InternalTagCallbacks::ShowWriteValueQuality(row.version, &object, nullptr, nullptr),
                  row.offersWriteQuality);
    }
    // Without a configuration object the same defaults apply.
    EXPECT_TRUE(InternalTagCallbacks::ShowWriteValue(378, nullptr, nullptr, nullptr));
    EXPECT_FALSE(InternalTagCallbacks::ShowWriteValueQuality(378, nullptr, nullptr, nullptr));
}

TEST(InternalTags, AnalogDefaultArgumentIsTheRoundedValue)
{
    // Only the value is filled in; the callback takes the current value straight from the data
    // block and needs no tag.
    std::vector<uint8_t> data(GetTagAnalogDataSize(), 0);
    double const current = 2.718281828;
    std::memcpy(data.data() + CBaseTagDataPoint::ValueOffset, &current, sizeof current);
    CValue value;
    ASSERT_TRUE(InternalTagCallbacks::AnalogDefaultArgument(378, nullptr, nullptr, data.data(), 0, value));
    EXPECT_EQ(value.GetType(), ET_LREAL);
    // Without an object three digits are used, so 2.718281828 becomes 2.718. The comparison is
    // exact: rounding must give the very double that the literal stands for. With one digit,
    // further down, the result is 2.7.
    EXPECT_EQ(value.GetLREAL(), 2.718);
    TagObject object(g_InternalAnalog, true, false, 1);
    ASSERT_TRUE(InternalTagCallbacks::AnalogDefaultArgument(378, &object, nullptr, data.data(), 0, value));
    EXPECT_EQ(value.GetLREAL(), 2.7);
    // Argument 1 is the quality, and this callback has no default to offer for it.
    EXPECT_FALSE(InternalTagCallbacks::AnalogDefaultArgument(378, &object, nullptr, data.data(), 1, value));
}

struct CommandRow {
    MetadataTagType const* type;
    ElementaryType value;
    std::vector<std::string> commands;
};

TEST(InternalTags, CommandsAsRegistered)
{
    // The digital and word types also register the write with a timestamp; the other four register
    // two commands.
    std::vector<std::string> const two = {"WriteValue", "WriteValueQuality"};
    std::vector<std::string> const three = {"WriteValue", "WriteValueQuality", "WriteValueQualityTimestamp"};
    CommandRow const rows[] = {{&g_InternalAnalog, ET_LREAL, two},  {&g_InternalDigital, ET_BOOL, three},
                               {&g_InternalDword, ET_UDINT, two},   {&g_InternalLword, ET_ULINT, two},
                               {&g_InternalString, ET_WSTRING, two}, {&g_InternalWord, ET_UINT, three}};
    for (CommandRow const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        std::vector<std::string> names;
        for (CMetadataTagCommand const* command : row.type->GetOwnTagCommands()) {
            names.push_back(command->GetName());
            EXPECT_EQ(command->GetAccessRight(), 1u);
            // The first argument of each command has the tag's own value type, whatever else the
            // command takes.
            EXPECT_EQ(command->GetArguments().at(0).m_Type, row.value);
        }
        // Compares order and number as well as names; the checks by position below rely on that
        // order.
        EXPECT_EQ(names, row.commands);
        ASSERT_NE(row.type->GetDataSource(), nullptr);
        CTextOutputString source;
        row.type->GetDataSource()->PrintDataSource(nullptr, source);
        EXPECT_EQ(source.GetString(), "Internal");
        std::vector<CMetadataTagCommand const*> const& commands = row.type->GetOwnTagCommands();
        // The comparison of names does not stop the test when it fails, so the count is asserted
        // before commands 0 and 1 are accessed.
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0]->GetFlags(), 1u);
        EXPECT_EQ(commands[0]->GetDisplayId(), 300u);
        EXPECT_EQ(commands[1]->GetFlags(), 0u);
        EXPECT_EQ(commands[1]->GetDisplayId(), 302u);
        EXPECT_EQ(commands[1]->GetArguments().at(1).m_Type, ET_INT);
        // True for the digital and word types alone. The timestamp is the third argument, after
        // value and quality.
        if (commands.size() == 3) {
            EXPECT_EQ(commands[2]->GetFlags(), 8u);
            EXPECT_EQ(commands[2]->GetArguments().at(2).m_Type, ET_DATE_AND_TIME);
        }
    }
}

} // namespace ZV_TEST_FILE_ID
