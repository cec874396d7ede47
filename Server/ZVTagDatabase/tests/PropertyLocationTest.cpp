/*
 * Checks that a tag path such as "Area.Pump.Level.Severity" resolves to one place in the tag tree,
 * and that the different ways to reach that place agree. Static metadata objects declare the tag
 * types, and the fixture builds new tags from them for each test. A path is looked up as a
 * CTagPropertyLocation, which yields a client form made of ids and offsets and, for stored values,
 * a direct address for logic. The tests put raw bytes into a tag's data block and compare what
 * comes back through these forms, including the statuses for parts that don't exist. The type
 * objects are shared by the tests, but the tags are not, so a test may delete its pump.
 */
#include "TreeTestSupport.h"

#include "ClientTagPropertyLocation.h"
#include "ClientAccessContext.h"
#include "CompositeValue.h"
#include "DatabaseTagPropertyHost.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "MemoryRef.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagFieldType.h"
#include "TagDatabaseModule.h"
#include "TagPropertyLocation.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {

// A pump: a canonical LREAL value and a limit in its data block, an alarm and
// a timer after them; configuration fields, a tag function and a command
// that writes the value.
MetadataTagType g_PumpData(g_TagDatabaseModule, "DbLocPumpData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
// Objects at namespace scope are constructed from top to bottom within a file, so each type must
// stand above the fields, alarms, functions and commands that take a reference to it. A path that
// stops at the tag, such as "Area.Pump", resolves to this field.
CZVObjPropertyType g_PumpValue(g_PumpData, "Value", 100, nullptr, 7201, 0x100, CValue(0.0));
// The int default is a DINT, which is why the dereference test stores an int32_t here. No command
// writes this field, so its location is read-only.
CZVObjPropertyType g_PumpLimit(g_PumpData, "Limit", 100, nullptr, 7202, 0, CValue(0));
// The pump's single alarm, so its number in a client location is 0 and 1 is already out of range.
CMetadataTagAlarm g_PumpLevel(g_PumpData, 1, "Level", 1, {});
CMetadataTagTimer g_PumpScan(g_PumpData, 100, "Scan", 0);

MetadataTagType g_Pump(g_TagDatabaseModule, "DbLocPump", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// The configuration's own full name, which "<Configuration>" names.
CZVObjPropertyType g_PumpFullName(g_Pump, "FullName", 100, nullptr, 5099, 0x1, CValue("", ET_WSTRING));
// Reached as "Area.Pump.Units" it has KindConfiguration; a path through "<Configuration>" gives
// KindConfigurationFolder instead.
CZVObjPropertyType g_PumpUnits(g_Pump, "Units", 100, nullptr, 7203, 0x1, CValue("m", ET_WSTRING));
// The two scale limits come back as the range in the metadata test. Both differ from zero, which
// the dereference test needs for its IsZero check.
CZVObjPropertyType g_PumpMin(g_Pump, "MinScale", 100, nullptr, 7204, 0x1, CValue(-5.0));
CZVObjPropertyType g_PumpMax(g_Pump, "MaxScale", 100, nullptr, 7205, 0x1, CValue(95.0));
// Ignores the configuration and the data, so a read of "Twice" gives 7.0 whatever the block holds.
// A result of 41.5 would mean that the stored value was read instead of the function being called.
void Seven(TagFunctionConfiguration const&, unsigned char const*, CValue& value)
{
    value = CValue(7.0);
}
CMetadataTagFunction g_PumpTwice(g_Pump, "Twice", ET_LREAL, 1, 7206, Seven);
// This command makes "Area.Pump" writable in the path table; the gauge, which has none, is
// read-only at the same field.
CMetadataTagCommand g_PumpWrite(g_Pump, "Write", 2, nullptr, nullptr, 703, CMetadataTagCommand::FlagWriteFunction);
// Joins the configuration type to the data type whose block its tags carry.
CMetadataTagRuntimeDataType g_PumpRuntime(g_Pump, g_PumpData);

// The same data without a write command.
MetadataTagType g_Gauge(g_TagDatabaseModule, "DbLocGauge", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_GaugeUnits(g_Gauge, "Units", 100, nullptr, 7203, 0x1, CValue("m", ET_WSTRING));
// Uses the pump's data type again, so "Area.Gauge" also ends at "Value" and only the configuration
// side differs between the two.
CMetadataTagRuntimeDataType g_GaugeRuntime(g_Gauge, g_PumpData);

// A block whose data ends in two words.
MetadataTagType g_WordsData(g_TagDatabaseModule, "DbLocWordsBase", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
MetadataTagType g_Words(g_TagDatabaseModule, "DbLocWords", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// Gives the number of trailing elements, so pWords has the valid indexes 0 and 1.
unsigned int TwoWords(CZVObject const&)
{
    return 2;
}
// The elements lie behind the fixed part of the data: pWords[0] starts at the layout's total size
// and pWords[1] two bytes later.
CMetadataTagRuntimeDataType g_WordsRuntime(g_Words, g_WordsData, "DbLocWords%uData", "pWords", ET_WORD, TwoWords);

// Members are initialized in the order of their declaration, after the base class with its db. The
// area must therefore stay above the three tags, because Built dereferences it.
struct Locations : TreeFixture {
    CDatabaseTagFolder* area = Folder(db, "Area");
    CDatabaseTagDriver* pump = Built(g_Pump, "Pump");
    CDatabaseTagDriver* gauge = Built(g_Gauge, "Gauge");
    CDatabaseTagDriver* words = Built(g_Words, "Words");

    // Creates the tag below the area and then builds its blocks. The build has to come before
    // Write or DataOffset is used, since both go straight to the tag's data block or its layout.
    CDatabaseTagDriver* Built(MetadataTagType const& type, std::string const& name)
    {
        CDatabaseTagDriver* tag = Tag(*area, type, name);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }
    // Copies raw bytes into the data block without going through a command. The offset counts from
    // the start of the block, and the caller must pass a C++ type whose size matches the field,
    // such as a double for an LREAL.
    void Write(CDatabaseTag& tag, unsigned offset, void const* bytes, unsigned size)
    {
        tag.GetTagConfigurationAndData().GetData().UpdateData(offset, static_cast<uint8_t const*>(bytes), size);
    }
    // Searches the layout by name. A missing name is recorded as a failure and gives offset 0,
    // because the fatal ASSERT macros can't be used in a function that returns a value; the test
    // then carries on.
    unsigned DataOffset(CDatabaseTag& tag, char const* name)
    {
        for (auto const& field : tag.GetTagConfigurationAndData().GetDataLayout()->GetFields())
            if (field.m_Name == name)
                return field.m_Offset;
        ADD_FAILURE() << name;
        return 0;
    }
    // Resolves a path straight to the client form. A failed lookup marks the test as failed but
    // still returns the location, so look at the first failure before any later mismatch.
    ClientTagPropertyLocation Client(std::string const& path)
    {
        ClientTagPropertyLocation location;
        EXPECT_TRUE(db.FindClientPropertyLocation(path, location)) << path;
        return location;
    }
};

TEST_F(Locations, PathsResolveToTheirKindFieldAndFlags)
{
    using L = CTagPropertyLocation;
    // One path and the location expected for it. Rows that are not found also pin what a new
    // location must look like after a failed lookup: kind 0, not canonical, read-only and without
    // an index.
    struct Case {
        char const* path;
        bool found;
        uint32_t kind;
        char const* name; // the field's, function's or member's
        bool canonical;
        bool readOnly;
        bool indexed;
        // Finding a path checks only that the index fits 32 bits, not that the element exists:
        // pWords[4294967295] resolves although there are two words. Cut to 32 bits, 4294967296
        // would become 0 and 18446744073709551619, which is 2^64 + 3, would become 3, so both
        // paths must fail.
        uint32_t index;
    } const cases[] = {
        {"Area.Pump", true, L::KindData, "Value", true, false, false, 0},
        {"Area.Pump.Value", true, L::KindData, "Value", false, false, false, 0},
        {"Area.Pump.Limit", true, L::KindData, "Limit", false, true, false, 0},
        {"Area.Gauge", true, L::KindData, "Value", true, true, false, 0},
        {"Area.Pump.Units", true, L::KindConfiguration, "Units", false, true, false, 0},
        {"Area.Pump.<Configuration>", true, L::KindConfigurationFolder, "FullName", true, true, false, 0},
        {"Area.Pump.<Configuration>.MinScale", true, L::KindConfigurationFolder, "MinScale", false, true, false, 0},
        {"Area.Pump.Twice", true, L::KindTagFunction, "Twice", false, true, false, 0},
        // Types without a FullName field of their own, and folders, which
        // have no canonical field: the full name read from the tag.
        {"Area", true, L::KindConfiguration, "FullName", true, true, false, 0},
        {"Area.<Configuration>", true, L::KindConfigurationFolder, "FullName", true, true, false, 0},
        {"Area.Gauge.<Configuration>", true, L::KindConfigurationFolder, "FullName", true, true, false, 0},
        {"Area.Gauge.<Configuration>.FullName", true, L::KindConfigurationFolder, "FullName", false, true, false, 0},
        {"Area.Pump.Level", true, L::KindAlarm, "Message", true, true, false, 0},
        {"Area.Pump.Level.Severity", true, L::KindAlarm, "Severity", false, true, false, 0},
        {"Area.Pump.Scan", true, L::KindTimer, "NextEventTime", true, true, false, 0},
        {"Area.Pump.Scan.EventCount", true, L::KindTimer, "EventCount", false, true, false, 0},
        {"Area.Pump[3]", true, L::KindData, "Value", true, false, true, 3},
        {"Area.Words.pWords[4294967295]", true, L::KindData, "pWords", false, true, true, 4294967295u},
        {"Area.Pump.", false, 0, "", false, true, false, 0},
        {"Area.Pump.Nothing", false, 0, "", false, true, false, 0},
        {"Area.Pump.Level.Nothing", false, 0, "", false, true, false, 0},
        {"Area.Pump.<Configuration>.Nothing", false, 0, "", false, true, false, 0},
        {"Area.Pump.Limit.Severity", false, 0, "", false, true, false, 0},
        {"Area.Nothing.Pump", false, 0, "", false, true, false, 0},
        // An index must never wrap to a small one.
        {"Area.Pump[4294967296]", false, 0, "", false, true, false, 0},
        {"Area.Pump[18446744073709551619]", false, 0, "", false, true, false, 0},
        {"Area.Pump[x]", false, 0, "", false, true, false, 0},
        {"Area.Pump[3", false, 0, "", false, true, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        CTagPropertyLocation location;
        // A wrong result here ends the whole test, since the checks below would say nothing useful
        // about such a location.
        ASSERT_EQ(db.FindPropertyLocation(c.path, location), c.found);
        EXPECT_EQ(location.m_Kind, c.kind);
        EXPECT_EQ(location.m_bCanonical, c.canonical);
        EXPECT_EQ(location.m_bReadOnly, c.readOnly);
        EXPECT_EQ(location.m_bHasArrayElement, c.indexed);
        EXPECT_EQ(location.m_ArrayIndex, c.index);
        if (!c.found)
            continue;
        // The name comes from whichever description the location carries. If none is set it stays
        // empty and the comparison fails, because each row that is found expects a name.
        std::string name;
        if (location.m_pMember != nullptr)
            name = location.m_pMember->m_Name;
        else if (location.m_pFunction != nullptr)
            name = location.m_pFunction->GetName();
        else if (location.m_pField != nullptr)
            name = location.m_pField->m_Name;
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(Locations, ClientFormAndDirectAddressNameTheSameValue)
{
    CTagPropertyLocation location;
    ASSERT_TRUE(db.FindPropertyLocation("Area.Pump.Level.Severity", location));
    ClientTagPropertyLocation client;
    location.GetClientPropertyLocation(client);
    EXPECT_EQ(client.m_Kind, ClientTagPropertyLocation::KindAlarm);
    EXPECT_EQ(client.m_Tag, uint32_t(pump->GetHostObjectId()));
    EXPECT_EQ(client.m_Alarm, 0u);
    // For an alarm the client form holds the number of the member, here 3 for Severity, and not
    // its distance in bytes, which is the 164 in the address below.
    EXPECT_EQ(client.m_Offset, 3u);

    PointerValue pointer{};
    ASSERT_TRUE(location.GetDirectlyLocatedAddress(pointer));
    EXPECT_EQ(pointer.m_Area, PointerValue::Tag);
    // The address packs the tag's id and the choice of block into one number: id * 4 for the data
    // block and id * 4 + 1 for the configuration. A tag with id 10 would give 40 and 41. The byte
    // offset within the block goes into m_Frame.
    EXPECT_EQ(pointer.m_Offset, uint32_t(pump->GetHostObjectId()) * 4);
    EXPECT_EQ(pointer.m_Frame,
              pump->GetTagConfigurationAndData().GetDataLayout()->GetAlarmsInOrder()[0].m_Offset + 164u);

    ASSERT_TRUE(db.FindPropertyLocation("Area.Pump.MinScale", location));
    ASSERT_TRUE(location.GetDirectlyLocatedAddress(pointer));
    EXPECT_EQ(pointer.m_Offset, uint32_t(pump->GetHostObjectId()) * 4 + 1);
    EXPECT_EQ(pointer.m_Frame, location.m_pField->m_Offset);

    // A function's result is computed on reading and has no bytes in a block, so there is nothing
    // to point at.
    ASSERT_TRUE(db.FindPropertyLocation("Area.Pump.Twice", location));
    EXPECT_FALSE(location.GetDirectlyLocatedAddress(pointer));
}

TEST_F(Locations, ReadsGiveTheValueQualityAndTime)
{
    double const value = 41.5;
    int64_t const stamp = 1700000000123;
    // Deliberately different from 192, the quality expected of configuration fields below, so the
    // two sources can't be confused.
    uint16_t const quality = 24;
    Write(*pump, DataOffset(*pump, "Value"), &value, sizeof value);
    // Time and quality sit at fixed offsets in the block and apply to the tag as a whole, whereas
    // the offset of a field has to be looked up.
    Write(*pump, MetadataTagDataLayout::TimeOffset, &stamp, sizeof stamp);
    Write(*pump, MetadataTagDataLayout::QualityOffset, &quality, sizeof quality);
    uint16_t const severity = 700;
    Write(*pump, pump->GetTagConfigurationAndData().GetDataLayout()->GetAlarmsInOrder()[0].m_Offset + 164, &severity,
          sizeof severity);

    CValue read;
    uint16_t readQuality = 0;
    CZVTimestamp time;
    ASSERT_EQ(db.GetPropertyFromClientLocation(Client("Area.Pump"), read, readQuality, &time), CDatabase::ReadOk);
    EXPECT_EQ(read.GetType(), ET_LREAL);
    EXPECT_EQ(read.GetLREAL(), 41.5);
    EXPECT_EQ(readQuality, 24);
    EXPECT_EQ(time.GetVMTimeMS(), stamp);

    ASSERT_EQ(db.GetPropertyFromClientLocation(Client("Area.Pump.Level.Severity"), read, readQuality, nullptr),
              CDatabase::ReadOk);
    EXPECT_EQ(read.GetType(), ET_UINT);
    EXPECT_EQ(read.GetUINT(), 700);

    // Configuration fields are always good and current.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    // The variable time still holds the stamp from the first read, which is long past. The
    // comparison with before therefore fails if this read leaves it untouched.
    ASSERT_EQ(db.GetPropertyFromClientLocation(Client("Area.Pump.MinScale"), read, readQuality, &time),
              CDatabase::ReadOk);
    EXPECT_EQ(read.GetLREAL(), -5.0);
    EXPECT_EQ(readQuality, 192);
    EXPECT_GE(time.GetVMTimeMS(), before.GetVMTimeMS());

    ASSERT_EQ(db.GetPropertyFromClientLocation(Client("Area.Pump.Twice"), read, readQuality, nullptr),
              CDatabase::ReadOk);
    EXPECT_EQ(read.GetLREAL(), 7.0);

    uint16_t const elements[] = {11, 22};
    // Writes both words at once behind the fixed fields; reading index 1 must skip the 11 and give
    // 22.
    Write(*words, words->GetTagConfigurationAndData().GetDataLayout()->GetTotalSize(), elements, sizeof elements);
    ASSERT_EQ(db.GetPropertyFromClientLocation(Client("Area.Words.pWords[1]"), read, readQuality, nullptr),
              CDatabase::ReadOk);
    EXPECT_EQ(read.GetType(), ET_WORD);
    EXPECT_EQ(read.GetUINT(), 22);
}

TEST_F(Locations, ReadStatusesNameWhatIsMissing)
{
    ClientTagPropertyLocation const value = Client("Area.Pump");
    // Copies the valid location of the pump's value and breaks one thing in the copy, so each
    // status can be traced to that change.
    auto with = [&](auto change) {
        ClientTagPropertyLocation location = value;
        change(location);
        return location;
    };
    // The folder exists but was never built with data, which sets its status apart from that of an
    // unknown tag.
    uint32_t const areaId = uint32_t(area->GetHostObjectId());
    using C = ClientTagPropertyLocation;
    struct Case {
        char const* what;
        ClientTagPropertyLocation location;
        unsigned status;
    } const cases[] = {
        {"no tag", with([](C& l) { l.m_Tag = 0x7FFFFF00; }), CDatabase::ReadNoTag},
        {"id beyond the index", with([](C& l) { l.m_Tag = 0x80000001u; }), CDatabase::ReadNoTag},
        {"no data layout", with([&](C& l) { l.m_Tag = areaId; }), CDatabase::ReadNoDataLayout},
        {"data field", with([](C& l) { l.m_Offset = 99; }), CDatabase::ReadBadDataField},
        {"configuration id",
         with([&](C& l) {
             // With this kind the offset is taken as the id of a configuration field, and 1
             // belongs to none of the pump's.
             l.m_Kind = C::KindConfig;
             l.m_Offset = 1;
         }),
         CDatabase::ReadBadConfigurationField},
        {"function",
         with([&](C& l) {
             l.m_Kind = C::KindTagFunction;
             l.m_Function = 1;
         }),
         CDatabase::ReadBadTagFunction},
        {"alarm",
         with([&](C& l) {
             l.m_Kind = C::KindAlarm;
             l.m_Alarm = 1;
         }),
         CDatabase::ReadBadAlarm},
        {"alarm member",
         with([&](C& l) {
             // The alarm number is left as it was, so the alarm itself is found and the lookup
             // fails only at the member.
             l.m_Kind = C::KindAlarm;
             l.m_Offset = 15;
         }),
         CDatabase::ReadBadAlarmMember},
        {"kind", with([](C& l) { l.m_Kind = 6; }), CDatabase::ReadBadKind},
        {"timer",
         with([&](C& l) {
             l.m_Kind = C::KindTimer;
             l.m_Timer = 1;
         }),
         CDatabase::ReadBadTimer},
        {"timer member",
         with([&](C& l) {
             l.m_Kind = C::KindTimer;
             l.m_Offset = 3;
         }),
         CDatabase::ReadBadTimerMember},
        {"index into a number", with([](C& l) { l.m_Indexed = true; }), CDatabase::ReadNotAnArray},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start with recognizable contents. A failed read must leave the value alone,
        // still a DINT, but must replace the 77 with quality 0.
        CValue read(-1);
        uint16_t quality = 77;
        EXPECT_EQ(db.GetPropertyFromClientLocation(c.location, read, quality, nullptr), c.status);
        EXPECT_EQ(read.GetType(), ET_DINT) << "the value is left as it was";
        EXPECT_EQ(quality, 0);
    }

    CValue read;
    uint16_t quality = 0;
    // The path resolves, and only the read compares the index with the element count: 2 is the
    // first one past the end.
    EXPECT_EQ(db.GetPropertyFromClientLocation(Client("Area.Words.pWords[2]"), read, quality, nullptr),
              CDatabase::ReadIndexOutOfRange);

    // A tag deleted after its location was taken.
    CErrorLogToString errors;
    // Deletion comes last because the cases above need the pump. The saved location holds the
    // tag's id, so the read looks it up again and reports that it is gone.
    pump->DeleteTag(errors);
    EXPECT_EQ(db.GetPropertyFromClientLocation(value, read, quality, nullptr), CDatabase::ReadNoTag);
}

TEST_F(Locations, MetadataOfTheCanonicalFieldCarriesTheWriteCommandAndRange)
{
    CTagFieldType type;
    std::string name;
    std::string command;
    CValue range;
    ASSERT_EQ(db.GetMetadataFromClientLocation(Client("Area.Pump"), type, name, command, range), CDatabase::ReadOk);
    EXPECT_EQ(type.GetRawFieldType(), ET_LREAL);
    // The name is that of the tag, without ".Value", because the path reached the field as the
    // canonical one.
    EXPECT_EQ(name, "Area.Pump");
    EXPECT_EQ(command, "Write");
    // Must be fatal, since the next lines use the composite value. Element 0 is MinScale and
    // element 1 is MaxScale.
    ASSERT_EQ(range.GetType(), ET_COMPOSITE);
    CValue low;
    CValue high;
    ASSERT_TRUE(range.GetCompositeValue()->GetElement(0, low) && range.GetCompositeValue()->GetElement(1, high));
    EXPECT_EQ(low.GetLREAL(), -5.0);
    EXPECT_EQ(high.GetLREAL(), 95.0);

    // Another field: its type only.
    name.clear();
    command.clear();
    range.SetUndefined();
    ASSERT_EQ(db.GetMetadataFromClientLocation(Client("Area.Pump.Level.Severity"), type, name, command, range),
              CDatabase::ReadOk);
    EXPECT_EQ(type.GetRawFieldType(), ET_UINT);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(range.IsUndefined());

    ClientTagPropertyLocation member = Client("Area.Pump.Scan");
    member.m_Offset = 3;
    // Metadata answers a bad timer member with ReadBadTimer, while a read with the same offset 3
    // gives ReadBadTimerMember. Code that handles both calls must allow for either status.
    EXPECT_EQ(db.GetMetadataFromClientLocation(member, type, name, command, range), CDatabase::ReadBadTimer);
}

// A logic program's tag pointer, dereferenced through the database as host,
// reads what a client reads at the same location: the configuration block
// for "+1" addresses, the data block for the others.
TEST_F(Locations, ADirectlyLocatedAddressDereferencesToTheSameBytes)
{
    double const value = 41.5;
    int32_t const limit = -12;
    uint16_t const severity = 700;
    auto const& layout = *pump->GetTagConfigurationAndData().GetDataLayout();
    Write(*pump, DataOffset(*pump, "Value"), &value, sizeof value);
    Write(*pump, DataOffset(*pump, "Limit"), &limit, sizeof limit);
    Write(*pump, layout.GetAlarmsInOrder()[0].m_Offset + 164, &severity, sizeof severity);
    // EventCount is the first member of a timer, so it's written at the timer's own offset.
    uint32_t const events = 9;
    Write(*pump, layout.GetTimers()[0].m_Offset, &events, sizeof events);

    DatabaseTagPropertyHost host(db);
    // These addresses are compared by identity below, to show which of the tag's two blocks a
    // reference ends in.
    CVMMemoryInterface const* const configuration = &pump->GetTagConfigurationAndData();
    CVMMemoryInterface const* const data = &pump->GetTagConfigurationAndData().GetData();
    struct Case {
        char const* path;
        CVMMemoryInterface const* block;
    } const cases[] = {
        {"Area.Pump", data},
        {"Area.Pump.Limit", data},
        {"Area.Pump.Level.Severity", data},
        {"Area.Pump.Scan.EventCount", data},
        {"Area.Pump.MinScale", configuration},
        {"Area.Pump.<Configuration>.MaxScale", configuration},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        ClientTagPropertyLocation location;
        PointerValue pointer{};
        DirectlyLocatedType type;
        // One lookup fills the client location, the address and the type, so the two routes
        // compared below start from the same path. An output that isn't wanted may be null, as in
        // the later call.
        ASSERT_TRUE(host.FindClientTagPropertyLocation(c.path, &location, &pointer, &type));
        CMemoryRef reference;
        ASSERT_TRUE(host.DeReferenceDirectlyLocatedAddress(&pointer, reference));
        EXPECT_EQ(reference.GetTargetMem(), c.block);
        EXPECT_EQ(reference.GetTargetMemOffset(), pointer.m_Frame);

        CValue through;
        // Offset 0 counts from where the reference points, not from the start of the block; the
        // reference already includes m_Frame.
        ASSERT_TRUE(reference.GetValueAtOffset(0, type.m_Type, CValueType::GetSize(type.m_Type), through));
        CValue read;
        uint16_t quality = 0;
        ASSERT_EQ(db.GetPropertyFromClientLocation(location, read, quality, nullptr), CDatabase::ReadOk);
        EXPECT_EQ(through.GetType(), read.GetType());
        EXPECT_TRUE(through.IsEqual(read));
        EXPECT_FALSE(read.IsZero()) << "each case reads a value of its own";
    }

    // Logic changes a tag through its write command only: a store through
    // the reference is refused with a reason, and the block keeps its bytes.
    PointerValue pointer{};
    DirectlyLocatedType type;
    ASSERT_TRUE(host.FindClientTagPropertyLocation("Area.Pump", nullptr, &pointer, &type));
    CMemoryRef reference;
    ASSERT_TRUE(host.DeReferenceDirectlyLocatedAddress(&pointer, reference));
    CErrorLogToString errors;
    EXPECT_EQ(reference.SetValueAtOffset(CClientAccessContext("op", 0xFFFFFFFF), 0, 8, CValue(1.0),
                                         ErrorLocationNull(), errors),
              2u);
    EXPECT_NE(errors.GetErrorLog().find("read only"), std::string::npos) << errors.GetErrorLog();
    CValue after;
    // Reads through the same reference again: the 1.0 must not have arrived, so the 41.5 written
    // at the start is still there.
    ASSERT_TRUE(reference.GetValueAtOffset(0, ET_LREAL, 8, after));
    EXPECT_EQ(after.GetLREAL(), 41.5);

    // No such tag, and a tag deleted after its address was taken.
    PointerValue unknown = pointer;
    // Divided by 4 this gives id 0x3FFFFFFC with remainder 0, a well-formed data address for a tag
    // that doesn't exist.
    unknown.m_Offset = 0xFFFFFFF0u;
    EXPECT_FALSE(host.DeReferenceDirectlyLocatedAddress(&unknown, reference));
    // The address worked before the deletion. It names the tag by id, so dereferencing must look
    // the tag up again and fail. Nothing after this line may use layout, data or configuration,
    // which belong to the deleted pump.
    pump->DeleteTag(errors);
    EXPECT_FALSE(host.DeReferenceDirectlyLocatedAddress(&pointer, reference));
}

} // namespace ZV_TEST_FILE_ID
