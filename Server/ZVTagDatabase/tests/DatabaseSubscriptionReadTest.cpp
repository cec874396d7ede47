/*
 * Checks what a client gets when it polls a tag database through a subscription, and what the host
 * interface does with reads and writes by location. A small meter type with one configuration
 * field and one data field supplies known values. The subscription tests register paths or trend
 * requests, call ReadDataSubscription, then inspect the status, quality and value it left behind.
 * Tags have to be built before their data can be set or read. The write tests need a started
 * database instead, because the outcome of a write arrives through a callback.
 */
#include "ConfigFileTestSupport.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "ClientTagPropertyLocation.h"
#include "DataSubscriptionServer.h"
#include "DatabaseTagPropertyHost.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "PlotDataRequestTrend.h"
#include "PointerValue.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagPropertyLocation.h"
#include "Value.h"
#include "TagCompletionCodes.h"
#include "TagDatabaseModule.h"
#include "ValueQualityStatus.h"
#include "ZVObjPropertyType.h"
#include "ZVTestSqlTables.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ZV_TEST_FILE_ID {

// These globals refer to one another and are initialised from top to bottom, so each type has to
// stand above the properties and the run-time link that take it.
MetadataTagType g_MeterData(g_TagDatabaseModule, "DbSubMeterData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                            0);
CZVObjPropertyType g_MeterValue(g_MeterData, "Value", 100, nullptr, 7401, 0x100, CValue(0.0));
MetadataTagType g_Meter(g_TagDatabaseModule, "DbSubMeter", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// No test sets Low, so the host test expects this default of 2.5 when it reads the field.
CZVObjPropertyType g_MeterLow(g_Meter, "Low", 100, nullptr, 7402, 0x1, CValue(2.5));
// Ties the two types together: a g_Meter tag keeps Low in its configuration and gets its data
// block, with Value, from g_MeterData.
CMetadataTagRuntimeDataType g_MeterRuntime(g_Meter, g_MeterData);

struct Subscriptions : TreeFixture {
    CClientAccessContext client{"op", 0};
    // Members are initialised in declaration order, so area has to stay above meter, which is
    // created in it.
    CDatabaseTagFolder* area = Folder(db, "Area");
    CDatabaseTagDriver* meter = Built(*area, "Meter");
    CDataSubscriptionServer subscription;

    // Building gives the tag the data block and layout that SetValue writes through, so a tag made
    // with Tag alone is not enough.
    CDatabaseTagDriver* Built(CDatabaseTagFolder& folder, std::string const& name)
    {
        CDatabaseTagDriver* tag = Tag(folder, g_Meter, name);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }
    // Copies the raw bytes of the double to the offset of data field 0. This holds only while
    // Value is the first field of g_MeterData and is stored as a double.
    void SetValue(CDatabaseTag& tag, double value)
    {
        auto& block = tag.GetTagConfigurationAndData();
        block.GetData().UpdateData(block.GetDataLayout()->GetFields()[0].m_Offset,
                                   reinterpret_cast<uint8_t const*>(&value), sizeof value);
    }
    // The id is the one passed to AddProperty; the result is what the latest ReadDataSubscription
    // stored for it.
    CValueQualityStatus const& Current(unsigned id) { return subscription.GetProperties().at(id).GetCurrent(); }
};

TEST_F(Subscriptions, PropertiesAreLocatedAgainOnlyAfterARestore)
{
    SetValue(*meter, 12.5);
    subscription.AddProperty(1, "Area.Meter");
    subscription.AddProperty(2, "Area.Nothing");
    db.ReadDataSubscription(client, 60, &subscription, false);
    EXPECT_EQ(subscription.GetDatababseInstanceId(), db.GetDatabaseInstanceId());
    EXPECT_EQ(Current(1).m_Status, 0);
    EXPECT_EQ(Current(1).m_Value.GetLREAL(), 12.5);
    EXPECT_EQ(Current(2).m_Status, CValueQualityStatus::StatusNotLocated);

    // The tag goes and another of the same name comes: the kept location
    // names the old id until the configuration is replaced.
    CErrorLogToString errors;
    meter->DeleteTag(errors);
    // The value differs from the earlier 12.5, so a later read of 3.0 can only have come from the
    // new tag.
    SetValue(*Built(*area, "Meter"), 3.0);
    db.ReadDataSubscription(client, 60, &subscription, false);
    EXPECT_EQ(Current(1).m_Status, CDatabase::ReadNoTag);

    // The subscription recorded the previous instance id at its first read. With a different id in
    // the database the next read looks the path up again and finds the new tag.
    db.ChangeDatabaseInstanceId();
    db.ReadDataSubscription(client, 60, &subscription, false);
    EXPECT_EQ(Current(1).m_Status, 0);
    EXPECT_EQ(Current(1).m_Value.GetLREAL(), 3.0);

    // Looked up by name, since meter still points to the tag deleted above.
    db.FindTagByFullName("Area.Meter")->DeleteTag(errors);
    db.ChangeDatabaseInstanceId();
    db.ReadDataSubscription(client, 60, &subscription, false);
    // After a new lookup the path itself fails, hence StatusNotLocated, where the stale location
    // gave ReadNoTag. The value is cleared as well and does not keep the last 3.0.
    EXPECT_EQ(Current(1).m_Status, CValueQualityStatus::StatusNotLocated);
    EXPECT_TRUE(Current(1).m_Value.IsUndefined());
}

// Configuration paths of the kit's analog data point (its Units a text
// reference in the block) and of folders, read through a subscription as a
// client polls them: the texts, and the full name that a folder alone and
// "<Configuration>" name. Property Find resolves the same paths.
TEST_F(Subscriptions, ConfigurationPathsReadTheirTexts)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* tank = Tag(*plant, MetadataTagDataPointAnalog(), "Tank");
    ASSERT_GE(tank->SetConfigurationProperty("Units", CValue("bar", ET_WSTRING)), CZVObject::SetUnchanged);
    tank->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    // The folder is built too, as the first two cases read their text from the folder itself.
    plant->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    struct Case {
        char const* path;
        char const* text;
    } const cases[] = {
        {"Plant", "Plant"},
        {"Plant.<Configuration>", "Plant"},
        {"Plant.Tank.<Configuration>", "Plant.Tank"},
        {"Plant.Tank.<Configuration>.FullName", "Plant.Tank"},
        {"Plant.Tank.Units", "bar"},
        {"Plant.Tank.<Configuration>.Units", "bar"},
    };
    // Ids run from 1 in table order. The second loop restarts the counter, so the third case, for
    // example, is read back under id 3.
    unsigned id = 0;
    for (Case const& c : cases)
        subscription.AddProperty(++id, c.path);
    db.ReadDataSubscription(client, 60, &subscription, false);
    id = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        CTagPropertyLocation location;
        EXPECT_TRUE(db.FindPropertyLocation(c.path, location));
        EXPECT_TRUE(location.IsConfiguration());
        CValueQualityStatus const& read = Current(++id);
        EXPECT_EQ(read.m_Status, 0);
        EXPECT_EQ(read.m_Quality, 192);
        std::string text;
        read.m_Value.GetStringValue(text);
        // The type is checked apart from the text, because comparing the converted string alone
        // would not show what type was delivered.
        EXPECT_EQ(read.m_Value.GetType(), ET_WSTRING);
        EXPECT_EQ(text, c.text);
    }
}

// The print flag is true here, yet with no trend requests nothing may reach the log.
TEST_F(Subscriptions, AnEmptySubscriptionOnlyRecordsTheInstance)
{
    db.ReadDataSubscription(client, 60, &subscription, true);
    EXPECT_EQ(subscription.GetDatababseInstanceId(), db.GetDatabaseInstanceId());
    EXPECT_EQ(log.GetOutputLog(), "");
}

// A trend whose source is an SQL statement over a table with one row inside
// the window.
struct SqlTrendSubscriptions : Subscriptions {
    SqlTrendSubscriptions()
    {
        db.SetupSqlDataSourceList();
        auto* source = new FakeSqlTables::Source;
        CSqlDataSource::TableInformation& table = source->AddSqlTable("Plant", "Flows", SqlTableTypeTable);
        table.m_Columns.AddColumn(&table.m_Metadata, "Stamp", CSqlValueType(ET_DATE_AND_TIME), 1);
        table.m_Columns.AddColumn(&table.m_Metadata, "Value", CSqlValueType(ET_REAL), 5);
        // The row lies one second after noon, inside the ten-second window that AddTrend asks for.
        source->Rows("Plant", "Flows").m_Rows.push_back(
            {CSqlValue(kNoonMs + 1000, ET_DATE_AND_TIME), CSqlValue(4.0f)});
        // The constructor holds its own reference across AddDataSource and gives it up afterwards;
        // source is not used here again.
        source->AddRef();
        db.GetSqlDataSourceList().AddDataSource(source);
        source->Release();
    }
    // The request is handed to the subscription and not deleted here. The returned reference lets
    // a test look at the request after the read.
    PlotDataRequestTrend& AddTrend()
    {
        auto* trend = new PlotDataRequestTrend(1);
        // Multiplying by 10000 turns milliseconds into 100-nanosecond units: 13354977600000
        // becomes 133549776000000000, which fits easily in 64 bits.
        trend->SetNewRequest("SELECT Stamp, Value FROM Plant.Flows", CZVTimestamp(kNoonMs * 10000),
                             CZVTimestamp((kNoonMs + 10000) * 10000), 10);
        subscription.AddPlotDataRequest(trend);
        return *trend;
    }
    // 2024-03-15 12:00:00 UTC.
    static constexpr int64_t kNoonMs = 13354977600000LL;
};

TEST_F(SqlTrendSubscriptions, ATrendIsTriedAsSqlFromLinkVersion60)
{
    for (uint16_t version : {59, 60}) {
        // Each version starts with a fresh request, so the result for 60 owes nothing to the read
        // made with 59.
        subscription.ClearTrendRequests();
        PlotDataRequestTrend& trend = AddTrend();
        db.ReadDataSubscription(client, version, &subscription, false);
        EXPECT_EQ(trend.IsDataSourceValid(), version >= 60) << version;
    }
}

TEST_F(SqlTrendSubscriptions, PrintingWritesEachRequestAndAnEmptyLine)
{
    AddTrend();
    db.ReadDataSubscription(client, 60, &subscription, true);
    std::string const& printed = log.GetOutputLog();
    EXPECT_NE(printed.find("SELECT Stamp, Value FROM Plant.Flows"), std::string::npos) << printed;
    // The request's line, the empty line, then the log's own end of message.
    EXPECT_NE(printed.find(")\r\n\r\n\n"), std::string::npos) << printed;
}

// --- the database as the live-data records' host -------------------------------

TEST_F(Subscriptions, HostReadsAndRefusesWrites)
{
    DatabaseTagPropertyHost host(db);
    ClientTagPropertyLocation location;
    PointerValue pointer{};
    DirectlyLocatedType type;
    ASSERT_TRUE(host.FindClientTagPropertyLocation("Area.Meter.Low", &location, &pointer, &type));
    // The offset packs the tag id and a low part: an id of 3 would give 3 * 4 + 1 = 13 for this
    // configuration field.
    EXPECT_EQ(pointer.m_Offset, uint32_t(meter->GetHostObjectId()) * 4 + 1);

    CValueQualityStatus vqs;
    host.GetVQSFromClientTagPropertyLocation(&location, type, vqs);
    EXPECT_EQ(vqs.m_Status, 0);
    EXPECT_EQ(vqs.m_Quality, 192);
    EXPECT_EQ(vqs.m_Value.GetLREAL(), 2.5);

    // vqs still holds 2.5 from the read above, so the checks also show that a location naming
    // nothing overwrites the old result.
    ClientTagPropertyLocation const undefined;
    host.GetVQSFromClientTagPropertyLocation(&undefined, type, vqs);
    EXPECT_EQ(vqs.m_Status, CValueQualityStatus::StatusNotLocated);
    EXPECT_TRUE(vqs.m_Value.IsUndefined());

    // A tag in a template folder reads the zero value of its type.
    CDatabaseTagFolder* templateFolder = Folder(db, "T");
    templateFolder->SetTemplateStatus(true);
    // The stored 8.0 is deliberately not zero; reading 0.0 below proves that the template status
    // decides, not the data.
    SetValue(*Built(*templateFolder, "Meter"), 8.0);
    ASSERT_TRUE(host.FindClientTagPropertyLocation("T.Meter", &location, &pointer, &type));
    host.GetVQSFromClientTagPropertyLocation(&location, type, vqs);
    EXPECT_EQ(vqs.m_Status, 0);
    EXPECT_EQ(vqs.m_Quality, 192);
    EXPECT_EQ(vqs.m_Value.GetType(), ET_LREAL);
    EXPECT_EQ(vqs.m_Value.GetLREAL(), 0.0);

    struct Case {
        char const* what;
        ClientTagPropertyLocation location;
        char const* message;
    };
    ClientTagPropertyLocation configuration;
    ASSERT_TRUE(db.FindClientPropertyLocation("Area.Meter.Low", configuration));
    ClientTagPropertyLocation gone;
    ASSERT_TRUE(db.FindClientPropertyLocation("Area.Meter", gone));
    // Only the tag id is replaced, so the refusal is due to the id alone. 0x7FFF0000 is the
    // 2147418112 in the expected message.
    gone.m_Tag = 0x7FFF0000;
    // The last case uses location as the template read left it, naming T.Meter, so it refers to
    // data and not to a configuration field.
    Case const cases[] = {
        {"configuration field", configuration, "The tag reference is not writable."},
        {"unknown tag", gone, "Tag id '2147418112', invalid."},
        // The meter has no write command.
        {"no write command", location, "The tag reference is not writable."},
    };
    for (Case const& c : cases) {
        CErrorLogToString errors;
        EXPECT_FALSE(host.WriteValueToClientTagPropertyLocation(client, &c.location, CValue(1.0), errors)) << c.what;
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n") << c.what;
    }
}

// A started database whose run-time internal analog tag takes writes.
struct HostWrites : ConfigFixture {
    driver_kit_testing::RecordingCallback completions;

    HostWrites()
    {
        Tag(*Folder(db, "Plant"), Type("InternalAnalog"), "Level");
        db.InitialiseBlankDatabase();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
    }
    ~HostWrites() override
    {
        // The requests are withdrawn while completions still exists: it is destroyed right after
        // this body, before the base fixture and its database.
        db.GetTagManager().WithdrawTagRequests(&completions);
        db.ShutdownDatabaseInstance();
    }
};

// The host hands the value to the tag's data point, whose own check wants
// the Write right in the tag's zone (zone A here).
TEST_F(HostWrites, TheDataPointChecksTheWriteRightInTheTagsZone)
{
    using Rights = CSecuritySettingsAccessRights;
    DatabaseTagPropertyHost host(db, &completions);
    ClientTagPropertyLocation location;
    ASSERT_TRUE(host.FindClientTagPropertyLocation("Plant.Level", &location, nullptr, nullptr));
    // The tag is in zone 0. The second case grants every right but Write everywhere and Write only
    // in zone 1, which must not help.
    struct Case {
        char const* what;
        uint32_t world;
        uint32_t zone;
        uint32_t zoneRights;
        uint8_t code;
        double value; // the tag's value afterwards
    } const cases[] = {
        {"Write in the tag's zone", Rights::Refresh, 0, Rights::Write, TagCompletionSuccess, 1.0},
        {"Write in another zone only", Rights::Full & ~Rights::Write, 1, Rights::Write, TagCompletionAccessDenied,
         1.0},
        {"no Write anywhere", Rights::Refresh, 0, Rights::Refresh, TagCompletionAccessDenied, 1.0},
    };
    // The cases share one tag and write 1.0, 2.0 and 3.0 in turn. Only the first is accepted, so
    // the refused ones must leave 1.0, and the order of the table matters.
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.what);
        CClientAccessContext who("op", c.world);
        who.m_Rights.SetZoneRights(c.zone, c.zoneRights);
        CErrorLogToString errors;
        // The call succeeds with an empty error log even for a user without the right; the refusal
        // shows only in the completion.
        EXPECT_TRUE(host.WriteValueToClientTagPropertyLocation(who, &location, CValue(double(i + 1)), errors));
        EXPECT_EQ(errors.GetErrorLog(), "");
        // Completions accumulate over the cases: the second one waits until there are two and
        // takes index 1.
        driver_kit_testing::Completion const done = completions.WaitForCount(i + 1)[i];
        EXPECT_EQ(done.m_TagName, "Plant.Level");
        EXPECT_EQ(done.m_Code, c.code);
        if (c.code == TagCompletionAccessDenied)
            EXPECT_NE(done.m_Messages.find("Tag 'Plant.Level', you do not have the access rights to execute"),
                      std::string::npos)
                << done.m_Messages;
        CValue value;
        uint16_t quality = 0;
        // The configuration is read under its lock, which ends with the loop body and so is
        // released before the next write.
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        ASSERT_EQ(db.GetPropertyFromClientLocation(location, value, quality, nullptr), CDatabase::ReadOk);
        EXPECT_EQ(value.GetLREAL(), c.value);
    }
}

} // namespace ZV_TEST_FILE_ID
