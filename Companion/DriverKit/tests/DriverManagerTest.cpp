/*
 * Exercises a driver manager from the outside: registering drivers, finding tag types, queueing
 * events, loading plug-ins and building the alarm index. Two fixture structs build small tag type
 * hierarchies on the global module object, and the tests register just one of a fixture's two
 * drivers, so a name missing from a result shows the filtering by driver. A fixture is declared
 * before the manager that uses it, because the manager calls its drivers once more while it is
 * being destroyed. The event tests drain the queue into plain records, and the alarm test reads
 * the saved binary form back as text.
 */
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "DriverKitModule.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "ZVLocale.h"
#include "ZVObjPropertyType.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ZV_TEST_FILE_ID {

// The root of both fixtures' hierarchies: unlike the other types here, it passes no base type to
// its constructor.
class TestRoot : public MetadataTagType {
public:
    TestRoot() : MetadataTagType(g_DriverKitModule, "DmRoot", 100, 0, nullptr, 0) {}
};

class CountingDriver : public CDriverType {
public:
    explicit CountingDriver(char const* name) : CDriverType(g_DriverKitModule, name, name, 0) {}
    // The manager calls this through a const interface, so the counter below has to be mutable.
    void CleanupStaticResources() const override { ++m_Cleanups; }
    mutable int m_Cleanups = 0;
};

// These three stubs only fill constructor parameters. No test here creates a tag or reads a column
// value, so their results do not matter.
void NoSizes(unsigned int, unsigned int&, unsigned int&) {}
CBaseTag* NoTag(TagCreationContext&) { return nullptr; }
void NoValue(TagFunctionConfiguration const&, unsigned char const*, CValue&) {}

// Two drivers, one registered: a base with data, a data-less base, their
// creatable types, and a creatable type of the unregistered driver; bases
// with a column of their own and nothing derived, of no driver and of the
// unregistered one.
struct Family {
    // Members are constructed from top to bottom and refer to one another, so a driver, base or
    // data type must stay above the members that use it. Destruction runs in the opposite order.
    CountingDriver registered{"DmRegistered"};
    CountingDriver other{"DmOther"};
    TestRoot root;
    MetadataTagType data{g_DriverKitModule, "DmPointData", 100, root, nullptr, 0, nullptr, 0};
    MetadataTagType point{g_DriverKitModule, "DmPoint", 100, root, nullptr, 0, nullptr, 0};
    // This link gives DmPoint its data and so puts it in the list of bases with data. DmPlain
    // below has no such link and stays out of that list.
    CMetadataTagRuntimeDataType pointData{point, data};
    MetadataTagType plain{g_DriverKitModule, "DmPlain", 100, root, nullptr, 0, nullptr, 0};
    MetadataTagType analog{g_DriverKitModule, "DmAnalog", 100, point, &registered, 0, nullptr, 0};
    MetadataTagTypeCreatable analogCreatable{analog, static_cast<TagIcon>(8), NoSizes, NoTag};
    // A second name for the same type: a lookup of DmOldAnalog returns analog itself, while the
    // list of creatable types shows DmAnalog alone.
    MetadataTagTypeAlias analogAlias{analog, "DmOldAnalog"};
    MetadataTagType note{g_DriverKitModule, "DmNote", 100, plain, &registered, 0, nullptr, 0};
    MetadataTagTypeCreatable noteCreatable{note, static_cast<TagIcon>(24), NoSizes, NoTag};
    // Built like analog except for its name and driver, so its absence from the creatable types
    // can only come from the unregistered driver.
    MetadataTagType foreign{g_DriverKitModule, "DmForeign", 100, point, &other, 0, nullptr, 0};
    MetadataTagTypeCreatable foreignCreatable{foreign, static_cast<TagIcon>(8), NoSizes, NoTag};
    MetadataTagType view{g_DriverKitModule, "DmView", 100, root, nullptr, 0, nullptr, 0};
    // The column alone makes DmView count as a base with data, as it has no runtime data type and
    // no derived type. DmForeignView has the same column but belongs to the other driver, and is
    // left out.
    CMetadataTagFunction viewColumn{view, "Shown", ET_WSTRING, 8, 1, NoValue};
    MetadataTagType foreignView{g_DriverKitModule, "DmForeignView", 100, root, &other, 0, nullptr, 0};
    CMetadataTagFunction foreignViewColumn{foreignView, "Shown", ET_WSTRING, 8, 1, NoValue};
};

// Joins the names with commas in the order given. Names without the Dm prefix are skipped, so
// types from elsewhere in the module do not disturb the expected strings; rfind with position 0
// matches only at the start.
std::string OwnNames(std::vector<MetadataTagType const*> const& types)
{
    std::string text;
    for (MetadataTagType const* type : types)
        if (type->GetTypeName().rfind("Dm", 0) == 0)
            text += (text.empty() ? "" : ",") + type->GetTypeName();
    return text;
}

TEST(DriverManager, ListsAndFindsTheTypesOfRegisteredDrivers)
{
    Family f;
    CDriverManager manager;
    EXPECT_TRUE(manager.RegisterDriverType(&f.registered));
    // A duplicate and a null pointer are both refused with false, and the first registration stays
    // in force.
    EXPECT_FALSE(manager.RegisterDriverType(&f.registered));
    EXPECT_FALSE(manager.RegisterDriverType(nullptr));
    EXPECT_EQ(manager.FindDriverType("DmRegistered"), &f.registered);
    EXPECT_EQ(manager.FindDriverType("DmOther"), nullptr);

    EXPECT_EQ(OwnNames(manager.GetCreatableTagTypes()), "DmAnalog,DmNote");
    EXPECT_EQ(OwnNames(manager.GetBaseTagTypesWithData()), "DmPoint,DmView");

    struct Case {
        char const* name;
        // The expected results of the two lookups; null means not found. DmPoint and DmForeign are
        // found by the general lookup but not as creatable, and dmanalog is not found because case
        // matters.
        MetadataTagType const* any;
        MetadataTagType const* creatable;
    } const cases[] = {
        {"DmAnalog", &f.analog, &f.analog}, {"DmOldAnalog", &f.analog, &f.analog},
        {"DmPoint", &f.point, nullptr},     {"DmForeign", &f.foreign, nullptr},
        {"dmanalog", nullptr, nullptr},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(manager.FindTagType(c.name), c.any) << c.name;
        EXPECT_EQ(manager.FindCreatableTagType(c.name), c.creatable) << c.name;
    }
}

TEST(DriverManager, CleansUpItsDriversWhenItGoes)
{
    // The family lives outside the inner block, so the counters can still be read after the
    // manager is gone.
    Family f;
    {
        CDriverManager manager;
        manager.RegisterDriverType(&f.registered);
    }
    EXPECT_EQ(f.registered.m_Cleanups, 1);
    EXPECT_EQ(f.other.m_Cleanups, 0);
}

// The events queued so far, in order; the manager's queue is left empty.
std::vector<EventRecord> TakeEvents(CDriverManager& manager)
{
    CEventQueue taken;
    manager.GetEventLogQueue().GetAllEvents(taken);
    std::vector<EventRecord> records;
    for (CEventQueue::EventRecordWithSequenceNumber const& event : taken.GetEvents())
        records.push_back(event.m_Record);
    return records;
}

std::string Text(uint8_t const* bytes, uint16_t length)
{
    // The record's texts are counted, not terminated, so the length decides where the string ends.
    return std::string(reinterpret_cast<char const*>(bytes), length);
}

TEST(DriverManager, EventsFromManyThreadsAreAllQueued)
{
    CDriverManager manager;
    // The two threads share the manager without a lock of their own, so a lost or mixed-up record
    // would show in the count of 200 or in the field checks.
    std::thread first([&] {
        for (int i = 0; i < 100; ++i)
            manager.LogSimpleEvent(500, 2, "First", "abcdef", 3);
    });
    std::thread second([&] {
        for (int i = 0; i < 100; ++i)
            manager.LogSimpleEvent(100, 1, "Second", nullptr, 0);
    });
    first.join();
    second.join();
    std::vector<EventRecord> const events = TakeEvents(manager);
    ASSERT_EQ(events.size(), 200u);
    for (EventRecord const& event : events) {
        if (Text(event.m_Source, event.m_SourceLength) == "First") {
            // Only the first 3 characters of "abcdef" were to be logged.
            EXPECT_EQ(Text(event.m_Message, event.m_MessageLength), "abc");
            EXPECT_EQ(event.m_Severity, 500);
            EXPECT_EQ(event.m_EventCategoryId, 2);
        } else {
            // The second thread passed a null text with length 0, which is recorded as an empty
            // message.
            EXPECT_EQ(event.m_MessageLength, 0);
        }
    }
    // The first call already took the events out, so a second one finds none.
    EXPECT_TRUE(TakeEvents(manager).empty());
}

TEST(DriverManager, TrackingEventsRecordTheClientSimpleEventsDoNot)
{
    CDriverManager manager;
    CClientAccessContext operatorContext("Operator", 0xFFFFFFFF);
    operatorContext.SetClientAddress("10.1.2.3");
    CClientAccessContext const anonymous("127.0.0.1");
    // The length of 13 cuts the message after "Configuration".
    manager.LogTrackingEvent(750, 18, operatorContext, "Plant.Pump1", "Configuration changed", 13);
    manager.LogSimpleEvent(100, 1, "Core", "Started", 7);
    // Null source and text become empty strings, even though the length given is 5. The context
    // was made from an address alone, so the user name is empty too.
    manager.LogTrackingEvent(500, 19, anonymous, nullptr, nullptr, 5);

    struct Expected {
        uint8_t type;
        uint16_t severity;
        uint8_t category;
        char const* source;
        char const* text;
        char const* user;
        char const* address;
    } const expected[] = {
        {EventRecord::TypeTracking, 750, 18, "Plant.Pump1", "Configuration", "Operator", "10.1.2.3"},
        {EventRecord::TypeSimple, 100, 1, "Core", "Started", "", ""},
        {EventRecord::TypeTracking, 500, 19, "", "", "", "127.0.0.1"},
    };
    std::vector<EventRecord> const events = TakeEvents(manager);
    // An assertion that ends the test, because the loop below indexes the expected rows by event
    // position.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EventRecord const& event = events[i];
        EXPECT_EQ(event.m_EventType, expected[i].type);
        EXPECT_EQ(event.m_Severity, expected[i].severity);
        EXPECT_EQ(event.m_EventCategoryId, expected[i].category);
        EXPECT_EQ(Text(event.m_Source, event.m_SourceLength), expected[i].source);
        EXPECT_EQ(Text(event.m_Message, event.m_MessageLength), expected[i].text);
        EXPECT_EQ(Text(event.m_UserName, event.m_UserNameLength), expected[i].user);
        EXPECT_EQ(Text(event.m_ClientComputer, event.m_ClientComputerLength), expected[i].address);
    }
}

// A plug-in that cannot be used leaves the manager as it was, with a
// warning naming it: a library that is not there, a name that could pick a
// library elsewhere, and a library (the kit itself, beside this program)
// without the driver entry point.
TEST(CDriverManager, UnusablePluginIsAWarning)
{
    struct Case {
        char const* name;
        char const* warning;
    };
    Case const cases[] = {
        {"zv_no_such_plugin", "Driver plug-in 'zv_no_such_plugin' not loaded"},
        {"../zv_plugin", "Driver plug-in '../zv_plugin' not loaded"},
        {"driver_kit", "Driver plug-in 'driver_kit' has no ZVGetDriverType"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager and log for each case, so an earlier case cannot affect the empty driver
        // list or supply the warning.
        CDriverManager manager;
        COutputLogToString log;
        EXPECT_FALSE(manager.LoadDriverPlugin(c.name, log));
        EXPECT_TRUE(manager.GetDriverTypes().empty());
        // Looks for the warning within the log, which leaves room for further text around it.
        EXPECT_NE(log.GetOutputLog().find(c.warning), std::string::npos) << log.GetOutputLog();
    }
}

// Alarm conditions: one on a base data type that two creatable types share,
// one on a data type of its own, and one only a type of an unregistered
// driver carries.
struct AlarmFamily {
    CountingDriver registered{"DmAlarmDriver"};
    CountingDriver other{"DmAlarmOther"};
    TestRoot root;
    MetadataTagType baseData{g_DriverKitModule, "DmAlarmBaseData", 100, root, nullptr, 0, nullptr, 0};
    CMetadataTagAlarm level{baseData, 41, "DmLevel", 2,
                            {{"High", DK_MSG_ALARM, "Value > High", "HighSeverity"},
                             {"Low", DK_MSG_CHANNEL, "Value < Low", "LowSeverity"}}};
    // Derives from baseData, so a tank carries DmLevel as well as its own DmLeak. DmLevel is
    // therefore reached through both the pump and the tank, which is what could list it twice.
    MetadataTagType tankData{g_DriverKitModule, "DmAlarmTankData", 100, baseData, nullptr, 0, nullptr, 0};
    CMetadataTagAlarm leak{tankData, 42, "DmLeak", 1, {{"Leak", DK_MSG_ALARM, "Flow <> 0", "LeakSeverity"}}};
    MetadataTagType foreignData{g_DriverKitModule, "DmAlarmForeignData", 100, root, nullptr, 0, nullptr, 0};
    CMetadataTagAlarm foreignAlarm{foreignData, 43, "DmForeignAlarm", 1, {}};

    MetadataTagType pump{g_DriverKitModule, "DmAlarmPump", 100, root, &registered, 0, nullptr, 0};
    CMetadataTagRuntimeDataType pumpData{pump, baseData};
    MetadataTagTypeCreatable pumpCreatable{pump, static_cast<TagIcon>(8), NoSizes, NoTag};
    MetadataTagType tank{g_DriverKitModule, "DmAlarmTank", 100, root, &registered, 0, nullptr, 0};
    CMetadataTagRuntimeDataType tankRuntime{tank, tankData};
    MetadataTagTypeCreatable tankCreatable{tank, static_cast<TagIcon>(8), NoSizes, NoTag};
    MetadataTagType foreign{g_DriverKitModule, "DmAlarmForeign", 100, root, &other, 0, nullptr, 0};
    // The only type using foreignData belongs to the unregistered driver, so alarm 43 must not
    // appear in the index.
    CMetadataTagRuntimeDataType foreignRuntime{foreign, foreignData};
    MetadataTagTypeCreatable foreignCreatable{foreign, static_cast<TagIcon>(8), NoSizes, NoTag};
    MetadataTagType view{g_DriverKitModule, "DmView", 100, root, nullptr, 0, nullptr, 0};
    CMetadataTagFunction viewColumn{view, "Shown", ET_WSTRING, 8, 1, NoValue};
    MetadataTagType foreignView{g_DriverKitModule, "DmForeignView", 100, root, &other, 0, nullptr, 0};
    CMetadataTagFunction foreignViewColumn{foreignView, "Shown", ET_WSTRING, 8, 1, NoValue};
};

TEST(DriverManager, TheAlarmIndexDescribesEachConditionOfTheRegisteredDriversOnce)
{
    AlarmFamily f;
    CDriverManager manager;
    manager.RegisterDriverType(&f.registered);
    EXPECT_TRUE(manager.GetAlarmIndex().GetAlarms().empty()) << "built only when asked";
    manager.BuildAlarmIndex();

    BinaryOutputBuffer out(BinaryStringLength7Bit);
    manager.GetAlarmIndex().SaveAlarmMetadata(CZVLocale(), out);
    CBinaryInputFromBinaryOutputBuffer in(out);
    // Both helpers advance the same input, so the order of their calls must follow the saved
    // layout exactly.
    auto u32 = [&] {
        unsigned int v = 0;
        in >> v;
        return v;
    };
    auto text = [&] {
        std::string v;
        in >> v;
        return v;
    };
    std::string described;
    for (unsigned int n = u32(), i = 0; i < n; ++i) {
        // Category and name are read in statements of their own because the operands of + may be
        // evaluated in a different order; just one read is left inside the expression. The
        // sub-conditions below are read the same way.
        unsigned int const category = u32();
        std::string const name = text();
        std::string line = std::to_string(category) + " " + name + " " + text();
        line += " x" + std::to_string(u32());
        for (unsigned int subs = u32(), j = 0; j < subs; ++j) {
            std::string const sub = text();
            std::string const description = text();
            std::string const condition = text();
            line += " [" + sub + "|" + description + "|" + condition + "|" + text() + "]";
        }
        described += line + "\n";
    }
    // Nothing may be left over, otherwise the layout read here would be shorter than the one
    // saved.
    EXPECT_TRUE(in.IsEOF());
    // The message ids given to the alarms come out as words, such as DK_MSG_ALARM as "Alarm". Each
    // condition names the data type that declares it, so DmLevel shows DmAlarmBaseData although
    // the tank reaches it through DmAlarmTankData.
    EXPECT_EQ(described, "41 DmLevel DmAlarmBaseData x2 [High|Alarm|Value > High|HighSeverity]"
                         " [Low|Channel|Value < Low|LowSeverity]\n"
                         "42 DmLeak DmAlarmTankData x1 [Leak|Alarm|Flow <> 0|LeakSeverity]\n");
}

} // namespace ZV_TEST_FILE_ID
