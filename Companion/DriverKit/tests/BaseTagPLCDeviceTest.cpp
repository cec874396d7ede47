/*
 * Checks how a PLC device lays out its configuration and data, moves between states, keeps to one
 * comm check and turns client commands into transactions. Most tests build a FakeDeviceRig, run
 * device calls through OnTask, feed an answer with Reply or break the link with LoseLink, and then
 * look at the outcome. The fake device logs the transactions it makes as text. TakeMade hands that
 * log over and empties it, so the command tests call it after going on line and before their own
 * action.
 */
#include "BaseTagPLCDevice.h"
#include "ClientAccessContext.h"
#include "CompositeValue.h"
#include "FakeDeviceRig.h"
#include "IODataSourceGroupedRegisters.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::RecordingCallback;

// The kit's device fields are part of the configuration file format: a
// plug-in's part starts where the size getters say.
TEST(BaseTagPLCDevice, ConfigSizesMatchTheRegisteredFields)
{
    struct Case {
        MetadataTagType& m_Type;
        unsigned int (*m_Size)(unsigned int);
        char const* m_Fields;
    };
    Case const cases[] = {
        {MetadataTagPLCDevice(), &BaseTagPLCDevice::GetPLCDeviceConfigSize,
         "CommCheckInterval@8:8 CommCheckOffset@16:8 "},
        {MetadataTagPLCDeviceScanned(), &BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize,
         "CommCheckInterval@8:8 CommCheckOffset@16:8 ScanInterval@24:8 ScanOffset@32:8 "},
    };
    for (Case const& c : cases) {
        // Both versions are held to the same text, so the offsets of these fields may not move
        // between 100 and 378.
        for (unsigned int version : {100u, 378u}) {
            MetadataTagMemoryLayout const layout(version, c.m_Type);
            std::string text;
            // Builds one "name@offset:size " entry per field in layout order. The trailing space
            // is part of the expected text.
            for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
                text += field.m_Name + "@" + std::to_string(field.m_Offset) + ":" + std::to_string(field.m_Size) + " ";
            EXPECT_EQ(text, c.m_Fields) << version;
            EXPECT_EQ(c.m_Size(version), layout.GetTotalSize()) << version;
        }
    }
    // The scanned device has the same data size as the plain one, so a block sized by this one
    // getter fits either type.
    for (MetadataTagType* data : {&MetadataTagPLCDeviceData(), &MetadataTagPLCDeviceScannedData()})
        EXPECT_EQ(MetadataTagDataLayout(378, *data).GetTotalSize(), BaseTagPLCDevice::GetPLCDeviceDataSize());
    EXPECT_TRUE(MetadataTagPLCDeviceWithSetClock().IsTypeOf(MetadataTagPLCDeviceScanned()));
}

// Each event leaves the device in one state with one quality and text, on
// line or not.
struct StateCase {
    char const* m_Name;
    // Runs on a newly built rig, so an event that needs the device on line has to bring it there
    // itself.
    std::function<void(FakeDeviceRig&)> m_Event;
    int m_State;
    uint16_t m_Quality;
    char const* m_Text;
    bool m_bOnline;
};

class DeviceStates : public testing::TestWithParam<StateCase> {};

TEST_P(DeviceStates, EventGivesStateQualityAndText)
{
    FakeDeviceRig rig;
    GetParam().m_Event(rig);
    EXPECT_EQ(rig.device->GetDeviceState(), GetParam().m_State);
    EXPECT_EQ(rig.device->GetDeviceQuality(), GetParam().m_Quality);
    EXPECT_EQ(rig.device->GetDeviceStateText(), GetParam().m_Text);
    EXPECT_EQ(rig.device->IsDeviceOnline(), GetParam().m_bOnline);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceStates,
    testing::Values(
        StateCase{"New", [](FakeDeviceRig&) {}, 8, 12, "Not checked", false},
        StateCase{"CheckSucceeds", [](FakeDeviceRig& rig) { rig.BringOnline(); }, 15, 192, "Online", true},
        StateCase{"CheckFails",
                  [](FakeDeviceRig& rig) {
                      rig.BringOnline();
                      // A check has to be under way when the link goes, so that there is a
                      // transaction to fail with the text given to LoseLink.
                      rig.OnTask([&] { rig.device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "T"); });
                      rig.LoseLink("No answer from the device");
                  },
                  2, 24, "No answer from the device", false},
        StateCase{"WaitForConnection",
                  [](FakeDeviceRig& rig) { rig.OnTask([&] { rig.device->SetDeviceStateWaitForConnection(); }); }, 5,
                  32, "Waiting for connection", false},
        StateCase{"RemovedFromChannel",
                  [](FakeDeviceRig& rig) {
                      rig.BringOnline();
                      // Removal ends in the same state, quality and text as
                      // SetDeviceStateWaitForConnection, although the device was on line before.
                      rig.OnTask([&] { rig.device->RemoveFromParent(TagConfigChangeClientEdit); });
                  },
                  5, 32, "Waiting for connection", false},
        StateCase{"ConfigError",
                  [](FakeDeviceRig& rig) { rig.OnTask([&] { rig.device->ReportConfigError("Bad unit"); }); }, 9, 4,
                  "Bad unit", false}),
    [](testing::TestParamInfo<StateCase> const& info) { return std::string(info.param.m_Name); });

// The state goes to the tag's data block: state, quality and texts at their
// offsets.
TEST(BaseTagPLCDevice, StateReachesTheDataBlock)
{
    // The block and the collection are declared before the device, so they are destroyed after it.
    CTagDataMemoryBlock data(BaseTagPLCDevice::GetPLCDeviceDataSize());
    CRecordingCollection collection;
    TagCreationContext context{collection, MetadataTagPLCDevice(), "Plant.PLC"};
    context.m_pData = &data;
    CFakePLCDevice device(context);
    device.SetTransactionQueue(nullptr);
    device.SetDeviceStateTransactionFailed("Timeout");
    device.SetConnectedModelName("M1");
    // The block is examined only after this call, which brings the device's cached values into it.
    device.SyncTagDatabaseFromLocalCache();
    std::vector<uint8_t> const bytes = data.GetData();
    // Two-byte numbers are stored low byte first, and the shift binds tighter than the OR: 24 | (0
    // << 8) gives 24.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 24);
    EXPECT_EQ(bytes[10], 2);
    // A text is a two-byte length followed by its characters: the length 7 is at 11 and the first
    // letter at 13.
    EXPECT_EQ(bytes[11] | bytes[12] << 8, 7);   // "Timeout"
    EXPECT_EQ(bytes[13], 'T');
    // This length sits 160 bytes after the first text's first character, although "Timeout" fills
    // only 7 of them, so the model name's place does not depend on the other text's length.
    EXPECT_EQ(bytes[173] | bytes[174] << 8, 2); // "M1"
    EXPECT_EQ(bytes[175], 'M');
}

// The caller gets a raw pointer with a reference to give up through Release. The callback is
// passed by address and has to stay alive until the command has completed.
TaskQueueReqTagCommand* NewCommand(RecordingCallback& callback, char const* name, std::vector<CValue> arguments)
{
    CClientAccessContext const context("Operator",
                                       CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
    return new TaskQueueReqTagCommand(context, "Plant.PLC", name, static_cast<unsigned>(arguments.size()),
                                      arguments.data(), &callback, TagRequestCallbackArg{nullptr, 1, 0});
}

// Runs the command on the device as its task would: a command that says it
// is done completes at once.
void Execute(FakeDeviceRig& rig, TaskQueueReqTagCommand* request)
{
    rig.OnTask([&] {
        if (rig.device->ExecuteTagCommand(request))
            request->Complete();
        // Gives up the caller's reference in both cases. A write that waits for its reply
        // completes after this point, so callers must not touch the request once Execute returns.
        request->Release();
    });
}

TEST(BaseTagPLCDevice, OfflineDeviceRefusesToProcessButAcceptsQueuedCommands)
{
    FakeDeviceRig rig;
    RecordingCallback callback;
    TaskQueueReqTagCommand* request = NewCommand(callback, "DirectWriteBit", {CValue("00001", ET_WSTRING), CValue(true)});
    rig.OnTask([&] {
        EXPECT_TRUE(rig.device->CanQueueTagCommand(request));
        EXPECT_FALSE(rig.device->CanProcessTagCommand(request));
    });
    // The checks only answer and leave their message on the request. Completing it by hand
    // delivers that message to the callback.
    request->Complete(TagCompletionFailed);
    request->Release();
    std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
    EXPECT_NE(done[0].m_Messages.find("Tag 'Plant.PLC': the device is off line."), std::string::npos)
        << done[0].m_Messages;

    // With no transaction queue to take a command the answer is no, here even for a null request.
    rig.device->SetTransactionQueue(nullptr);
    rig.OnTask([&] { EXPECT_FALSE(rig.device->CanQueueTagCommand(nullptr)); });
}

// However often a check is asked for while one is under way, one goes out.
TEST(BaseTagPLCDevice, OneCommCheckAtATime)
{
    FakeDeviceRig rig;
    rig.OnTask([&] {
        // The return value tells whether this call started the check: true for the first, false
        // for the five that find it under way.
        EXPECT_TRUE(rig.device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "1"));
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(rig.device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "again"));
    });
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"check"});
    // The reply ends the check and frees the device for another one, so the next call returns true
    // again.
    rig.Reply({0x50});
    rig.OnTask([&] { EXPECT_TRUE(rig.device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "next")); });
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"check"});
    // One change is expected although a second check has begun, because that one has no reply yet.
    EXPECT_EQ(rig.device->TakeOnlineChanges(), std::vector<std::string>{"online"});
}

// The comm-check timer starts a check on its slots.
TEST(BaseTagPLCDevice, CommCheckTimerChecksOnItsSlots)
{
    FakeDeviceRig rig;
    std::vector<uint8_t> config(BaseTagPLCDevice::GetPLCDeviceConfigSize(378), 0);
    int64_t const interval = 5000;
    // Offset 8 is where the layout test finds CommCheckInterval, eight bytes wide. CommCheckOffset
    // at 16 keeps the zero from the vector.
    std::memcpy(config.data() + 8, &interval, sizeof interval);
    TagConfiguration const configuration(378, config, {});
    rig.OnTask([&] { rig.device->ChangeConfiguration(TagConfigChangeClientEdit, configuration); });
    EXPECT_TRUE(rig.device->TakeMade().empty());
    rig.clock.AdvanceMs(5000);
    // This empty job gives the task a turn, so the timer due at 5000 ms has fired before the log
    // is read.
    rig.OnTask([] {});
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"check"});
}

// Direct writes: the address goes through the device's parser, then its
// write factory; what the factory refuses completes the command once with
// the factory's message and queues nothing.
struct WriteCase {
    char const* m_Name;
    char const* m_Command;
    std::vector<CValue> m_Arguments;
    bool m_bRefuse;
    uint8_t m_Code;
    char const* m_Message;   // part of the completion's messages ("" none)
    // Expected log entries. An empty list also means that no reply is fed in, and its size is the
    // number of sends expected on the link.
    std::vector<std::string> m_Made;
};

class DirectWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(DirectWrites, CompleteOnceWithTheOutcome)
{
    WriteCase const& c = GetParam();
    FakeDeviceRig rig;
    rig.BringOnline();
    rig.device->TakeMade();
    rig.device->RefuseWrites(c.m_bRefuse);
    size_t const sentBefore = rig.link.GetSent().size();
    RecordingCallback callback;
    Execute(rig, NewCommand(callback, c.m_Command, c.m_Arguments));
    // A write that made a transaction must still be open here and completes when the reply
    // arrives. A refused one has nothing waiting for a reply.
    if (!c.m_Made.empty()) {
        EXPECT_TRUE(callback.Completions().empty()) << "completed before its transaction";
        rig.Reply({0x57});
    }
    std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
    // Gives the task another turn, so that a second completion still on its way would be counted
    // by the next line.
    rig.OnTask([] {});
    ASSERT_EQ(callback.Completions().size(), 1u);
    EXPECT_EQ(done[0].m_Code, c.m_Code);
    // An empty expected text is found at position 0 of any string, so the successful cases accept
    // whatever messages come.
    EXPECT_NE(done[0].m_Messages.find(c.m_Message), std::string::npos) << done[0].m_Messages;
    EXPECT_EQ(rig.device->TakeMade(), c.m_Made);
    EXPECT_EQ(rig.link.GetSent().size(), sentBefore + c.m_Made.size());
}

// Packs several words into one composite value, so that a single command argument writes a run of
// registers.
CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

// Five-digit addresses are logged with six digits: the leading area digit stays and the rest is
// padded, so 40010 becomes 400010. Word values are logged as four hex digits. X9 fails in the
// parser, so its message names the address, while the later refusals name the kind of data.
INSTANTIATE_TEST_SUITE_P(
    Table, DirectWrites,
    testing::Values(
        WriteCase{"Word", "DirectWriteWord", {CValue("40010", ET_WSTRING), CValue(0x1234u, ET_WORD)}, false, 0, "",
                  {"write 400010 1234"}},
        WriteCase{"Words", "DirectWriteWord", {CValue("40010", ET_WSTRING), Words({1, 2, 3})}, false, 0, "",
                  {"write 400010 0001 0002 0003"}},
        WriteCase{"Bit", "DirectWriteBit", {CValue("00005", ET_WSTRING), CValue(true)}, false, 0, "",
                  {"bit 000005 1"}},
        WriteCase{"AddressDoesNotParse", "DirectWriteWord", {CValue("X9", ET_WSTRING), CValue(1u, ET_WORD)}, false,
                  2, "Tag 'Plant.PLC': 'X9' is not a valid address of the device.", {}},
        WriteCase{"FactoryRefuses", "DirectWriteWord", {CValue("40010", ET_WSTRING), CValue(1u, ET_WORD)}, true, 2,
                  "Tag 'Plant.PLC': the device cannot write words.", {}},
        WriteCase{"ByteWithoutFactory", "DirectWriteByte", {CValue("40010", ET_WSTRING), CValue(1u, ET_BYTE)}, false,
                  2, "Tag 'Plant.PLC': the device cannot write bytes.", {}}),
    [](testing::TestParamInfo<WriteCase> const& info) { return std::string(info.param.m_Name); });

TEST(BaseTagPLCDevice, SetClockGoesThroughTheFactory)
{
    FakeDeviceRig rig;
    rig.BringOnline();
    rig.device->TakeMade();
    RecordingCallback callback;
    // The argument true shows up in the log as "clock 1".
    Execute(rig, NewCommand(callback, "SetClock", {CValue(true)}));
    rig.Reply({0x43});
    EXPECT_EQ(callback.WaitForCount(1)[0].m_Code, 0);
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"clock 1"});
}

} // namespace ZV_TEST_FILE_ID
