// A monitored item on the value of a tag of a running tag database while
// the tag is deleted, renamed or replaced by a tag of another type: every
// sample reads the tag as it is at that moment, by its id, and a tag that is
// no longer there samples as Bad_NodeIdUnknown, never as its last value.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "ClientAccessContext.h"
#include "InternalTags.h"
#include "LinkedTagChanges.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeInterface.h"
#include "OpcUAStructures.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"
#include "RunningTagDatabase.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFileList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Item = OpcUASubscriptionMonitoredItem;

constexpr long long kSecond = 10000000;

// One reporting item at 1 s on "Plant.Flow.Value" of a running database,
// sampled when the test steps the clock.
struct MonitoredFlow {
    RunningTagDatabase running;
    CDatabase& db = *running.db;
    OpcUANamespaceTagDatabase ns {db};
    CClientAccessContext admin {"admin", CSecuritySettingsAccessRights::Full};
    CErrorLogToString errors;
    LinkedTagChanges changes;
    Item* item = nullptr;
    long long now = 1000000 * kSecond;

    MonitoredFlow()
    {
        ns.OpcUALockNamespace();
        OpcUANodeInterface* node = ns.OpcUAFindNode(admin, OpcUANodeId(1, "Plant.Flow.Value"));
        ns.OpcUAUnlockNamespace();
        EXPECT_NE(node, nullptr);
        item = new Item(1, &ns, node, OpcUANodeInterface::AttributeValue, OpcUANumericRange(), 0, Item::Reporting);
        item->AddRef();
        OpcUATypeMonitoringParameters parameters;
        parameters.m_SamplingInterval = 1000;
        parameters.m_QueueSize = 1;
        item->SetMonitoringParameters(parameters, 1000);
        item->GetNextTimeout(now);
    }
    ~MonitoredFlow() { item->Release(); }

    void SetValue(std::string const& fullName, double value)
    {
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        ASSERT_NE(tag, nullptr) << fullName;
        // A good value, as a driver sets it: quality 192, then the value.
        uint16_t const quality = 192;
        tag->GetTagConfigurationAndData().GetData().UpdateData(8, reinterpret_cast<uint8_t const*>(&quality),
                                                               sizeof quality);
        tag->GetTagConfigurationAndData().GetData().UpdateData(10, reinterpret_cast<uint8_t const*>(&value),
                                                               sizeof value);
    }
    // The values the next pass queued (none when the sample did not change).
    std::vector<OpcUADataValue> Sample()
    {
        now += kSecond;
        Item::ProcessTimeouts({item}, now);
        OpcUATypeDataChangeNotification notification;
        item->GetNotifications(notification);
        std::vector<OpcUADataValue> values;
        for (OpcUATypeMonitoredItemNotification const& entry : notification.m_MonitoredItems)
            values.push_back(entry.m_Value);
        return values;
    }
    // The hierarchy a main server holds where "Plant.Flow" is an internal
    // digital tag with the id the local analog one has; merged in, the tag
    // keeps its id and changes its type.
    bool MergeFlowAsDigital()
    {
        CDriverManager& drivers = running.harness.drivers;
        CDatabase main(drivers, nullptr, running.formats, running.parameters, nullptr);
        main.InitialiseBlankDatabase();
        CDatabaseTagFolder* plant = AddTestFolder(main, main, "Plant");
        CDatabaseTagDriver* flow = AddTestTag(main, *plant, g_InternalDigital, "Flow");
        int const id = db.FindTagByFullName("Plant.Flow")->GetHostObjectId();
        main.RemoveTagId(flow->GetHostObjectId());
        main.SetObjectId(id, flow);
        BinaryOutputBuffer out = BodyFor(69);
        out << uint32_t {1};
        plant->SaveTagHierarchy(69, out);
        Bytes const records = BufferBytes(out);
        BinaryInputFromReadOnlyData in(CClientLink::StringLengthModeForVersion(69), records.data(),
                                       static_cast<unsigned>(records.size()));
        bool const merged = db.MergeDatabaseHierarchy(69, in);
        CDatabaseTag* now = db.FindTagByFullName("Plant.Flow");
        return merged && now != nullptr && now->GetHostObjectId() == id
            && now->GetMetadataTagType() == &g_InternalDigital;
    }
};

TEST(OpcUASubscriptionTagChanges, SamplesFollowTheTagByIdAndNeverRepeatAGoneTag)
{
    struct Row {
        char const* what;
        std::function<bool(MonitoredFlow&)> change;
        // Good and the value, or Bad_NodeIdUnknown.
        bool readable;
        double value;
    };
    Row const rows[] = {
        {"renamed",
         [](MonitoredFlow& f) {
             CTagFileList files;
             bool const ok = f.db.RenameTag(f.admin, "Plant.Flow", "Rate", files, f.changes, f.errors);
             f.SetValue("Plant.Rate", 7.5);
             return ok;
         },
         true, 7.5},
        {"deleted", [](MonitoredFlow& f) { return f.db.DeleteTag(f.admin, "Plant.Flow", f.changes, f.errors); },
         false, 0},
        {"replaced by a new tag of another type",
         [](MonitoredFlow& f) {
             std::string name;
             std::string fullName;
             CTagFileList files;
             return f.db.DeleteTag(f.admin, "Plant.Flow", f.changes, f.errors)
                 && f.db.AddNewTag(f.admin, "Plant", "InternalDigital", name, fullName, f.changes, f.errors)
                 && f.db.RenameTag(f.admin, fullName, "Flow", files, f.changes, f.errors);
         },
         false, 0},
        {"given another type under its id", [](MonitoredFlow& f) { return f.MergeFlowAsDigital(); }, false, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        MonitoredFlow f;
        f.SetValue("Plant.Flow", 3.25);
        std::vector<OpcUADataValue> values = f.Sample();
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].GetStatus(), OpcUASubscriptionStatus::Good);
        EXPECT_EQ(values[0].GetValue().GetDouble(), 3.25);

        ASSERT_TRUE(row.change(f)) << f.errors.GetErrorLog();
        values = f.Sample();
        ASSERT_EQ(values.size(), 1u);
        if (row.readable) {
            EXPECT_EQ(values[0].GetStatus(), OpcUASubscriptionStatus::Good);
            EXPECT_EQ(values[0].GetValue().GetDouble(), row.value);
        } else {
            EXPECT_EQ(values[0].GetStatus(), OpcUASubscriptionStatus::Bad_NodeIdUnknown);
        }
        // Nothing new after that.
        EXPECT_TRUE(f.Sample().empty());
    }
}

} // namespace ZV_TEST_FILE_ID
