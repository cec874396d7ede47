/*
 * Drives the PLC tag on its own, with no serial line: the rig queues the tag's transactions on a
 * fake link, records each request as bytes and hands back replies made up by the test. A typical
 * test starts an action on the rig's task, takes the recorded requests, answers the one under way
 * and then looks at state, values or completion codes. Tests of direct writes and grouped reads
 * first play the two-step poll to its end and drop its requests, so that what is left in the
 * record belongs to the action under test.
 */
#include "ClientAccessContext.h"
#include "CompositeValue.h"
#include "DeviceRig.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "GEFanucTagPLC.h"
#include "GEFanucTransReadSystemMemoryBits.h"
#include "GEFanucTransReadSystemMemoryWord.h"
#include "GEFanucTransactionRunner.h"
#include "IODataSourceGroupedRegisters.h"
#include "MessageHintsReceive.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace gefanuc_test;
using driver_kit_testing::RecordingCallback;

// Opens up what the rig and the tests need from the tag: the task setter and the grouped data
// source. The inherited constructors let it be built like its base.
class TestPLC : public GEFanucTagPLC {
public:
    using GEFanucTagPLC::GEFanucTagPLC;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
    // Dereferences the source without a check, so the device must already have one when this is
    // called.
    IODataSourceGroupedRegisters& GetGroupedSource() { return *GetDeviceIODataSource(); }
};

// A PLC "Plant.PLC" with CPU ID "CPU1" on a running task with a clock the
// test moves, queuing on a bare queue whose link records each request; the
// test answers the request under way.
struct PLCRig : TDeviceRig<TestPLC> {
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    PLCRig()
    {
        Wire(MakeTag<TestPLC>(MetadataGEFanucTagPLC(), "Plant.PLC", {1, 1}));
        // Only the CPU ID is given a value here; the name shows up again as 'CPU1' in the requests
        // that FactoriesChooseByMemoryType expects.
        ApplyConfiguration(*device, BuildTagConfiguration(MetadataTagMemoryLayout(378, MetadataGEFanucTagPLC()), 0,
                                                          {{"CPUId", CValue("CPU1", ET_STRING)}}));
    }
    // Runs before the base rig is torn down, so the points go away on the task while the device
    // they are attached to still exists.
    ~PLCRig()
    {
        OnTask([this] { points.clear(); });
    }

    // Plays one reply to the request under way. Hint 1 carries the status and hint 2 the offset at
    // which the data begins in the frame, so a test can refuse a request just by setting a status.
    void Answer(Reply const& reply)
    {
        OnTask([&] {
            IORxFrameByteArray frame(reply.m_Data.data(), static_cast<unsigned int>(reply.m_Data.size()));
            MessageHintsReceive hints(0);
            hints.SetIntValue(1, reply.m_Status);
            hints.SetIntValue(2, reply.m_Offset);
            queue->ProcessSolicitedReply(hints, frame);
        });
    }
    void StartPoll() { BeginCommCheck(); }
    // The poll takes two replies: five bytes to the first request, then ten bytes whose last two,
    // 10h and 22h, select the model name. Both must be given in this order.
    void BringOnline()
    {
        StartPoll();
        Answer(Data({1, 0, 0, 0, 0}));
        Answer(Data({0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x22}));
    }
    std::vector<std::string> TakeSent()
    {
        // An empty pass through the task lets work already waiting there run first; without it a
        // request about to be sent could be missed. What is returned is only what was sent since
        // the last call.
        OnTask([] {});
        std::vector<std::string> sent;
        for (std::vector<unsigned char> const& request : TakeNewSent())
            sent.push_back(Hex(request));
        return sent;
    }
};

// The poll decides the device's state, its quality and whether it is on
// line.
struct PollCase {
    char const* m_Name;
    std::vector<Reply> m_Replies;
    // When set, the test moves the clock on after the replies, so the request under way ends by
    // time-out instead of by an answer.
    bool m_bTimeOut;
    int m_State;
    uint16_t m_Quality;
    bool m_bOnline;
    char const* m_Model;
};

class Polls : public testing::TestWithParam<PollCase> {};

TEST_P(Polls, SetTheDeviceState)
{
    PollCase const& c = GetParam();
    PLCRig rig;
    rig.StartPoll();
    for (Reply const& reply : c.m_Replies)
        rig.Answer(reply);
    if (c.m_bTimeOut) {
        // The request left; its reply time-out passes.
        rig.OnTask([&] { rig.queue->ProcessTxComplete(); });
        rig.clock.AdvanceMs(1000);
        rig.OnTask([] {});
    }
    // The completion count shows that the poll has ended; the empty pass after it gives the device
    // time to take over the result before its state is read.
    ASSERT_TRUE(rig.host.WaitForCompleted(1));
    rig.OnTask([] {});
    EXPECT_EQ(rig.device->GetDeviceState(), c.m_State);
    EXPECT_EQ(rig.device->GetDeviceQuality(), c.m_Quality);
    EXPECT_EQ(rig.device->IsDeviceOnline(), c.m_bOnline);
    EXPECT_EQ(rig.device->GetConnectedModelName(), c.m_Model);
    // The first request is the same 13 zero bytes in every case, whatever the outcome of the poll.
    EXPECT_EQ(rig.TakeSent().front(), Hex(Bytes(13, 0)));
}

// A missing answer and a bad answer end differently: the time-out gives state 8 with quality 24,
// while a status of 0x0201 or two bytes in place of five gives state 5 with quality 4. An unknown
// model does not keep the PLC off line; its name is then built from the two bytes, so 0x10 and
// 0x99 become "Unknown 10h 99h".
INSTANTIATE_TEST_SUITE_P(
    Table, Polls,
    testing::Values(
        PollCase{"Answers", {Data({1, 0, 0, 0, 0}), Data({0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x22})}, false, 15, 192,
                 true, "Series 90-30 Model 323 CPU"},
        PollCase{"UnknownModel", {Data({1, 0, 0, 0, 0}), Data({0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x99})}, false, 15, 192,
                 true, "Unknown 10h 99h"},
        PollCase{"NoAnswer", {}, true, 8, 24, false, ""},
        PollCase{"Refused", {Reply{Bytes(4, 0), 0x0201, 0}}, false, 5, 4, false, ""},
        PollCase{"ShortReply", {Data({1, 0})}, false, 5, 4, false, ""}),
    [](testing::TestParamInfo<PollCase> const& info) { return std::string(info.param.m_Name); });

TEST(GEFanucDevice, ParentChangeLogsAndChecksAtOnceOnAnOnlineChannel)
{
    for (bool online : {true, false}) {
        PLCRig rig;
        // Taking the queue away stands for the channel that is not on line: the change is still
        // logged, but no request may go out.
        if (!online)
            rig.device->SetTransactionQueue(nullptr);
        rig.OnTask([&] { rig.device->OnParentChange(TagConfigChangeClientEdit); });
        bool logged = false;
        for (std::string const& line : rig.collection.m_Lines)
            logged |= line.find("OnParentChange Reason = " + std::to_string(TagConfigChangeClientEdit)) !=
                      std::string::npos;
        EXPECT_TRUE(logged) << online;
        EXPECT_EQ(rig.TakeSent(), online ? std::vector<std::string>{Hex(Bytes(13, 0))} : std::vector<std::string>{})
            << online;
    }
}

// Bit memory is read through the bit transaction, word memory through the
// word transaction; a word write to bit memory writes 16 bits a word.
TEST(GEFanucDevice, FactoriesChooseByMemoryType)
{
    PLCRig rig;
    struct Case {
        char const* m_Address;
        bool m_bBits;
    };
    for (Case const& c : {Case{"%I1", true}, Case{"%Q9", true}, Case{"%M100", true}, Case{"%AI1", false},
                          Case{"%AQ3", false}, Case{"%R7", false}}) {
        std::unique_ptr<CChannelTrans> read(
            rig.device->CreateReadWordTransaction({1, 1}, Address(c.m_Address), 16, nullptr));
        // Both casts are checked, so each read must be exactly one of the two types and a null
        // result fails as well.
        EXPECT_EQ(dynamic_cast<GEFanucTransReadSystemMemoryBits*>(read.get()) != nullptr, c.m_bBits) << c.m_Address;
        EXPECT_EQ(dynamic_cast<GEFanucTransReadSystemMemoryWord*>(read.get()) != nullptr, !c.m_bBits) << c.m_Address;
    }
    uint16_t const words[] = {0x8001, 0x00FF};
    struct WriteCase {
        char const* m_Address;
        char const* m_Sent;
    };
    // Addresses count from one, requests from zero: %Q9 is sent as offset 8 with a count of 20h,
    // the 32 bits of two words. %M3 starts at bit 2 of its byte, so the data is shifted up by two:
    // 0x00FF8001 becomes 0x03FE0004, and 2 + 32 bits need a fifth byte. %R2 counts in words,
    // offset 1 and count 2, with the low byte first.
    for (WriteCase const& c : {WriteCase{"%Q9", "07 'CPU1': 48 08 00 20 00 01 80 FF 00"},
                               WriteCase{"%M3", "07 'CPU1': 4C 02 00 20 00 04 00 FE 03 00"},
                               WriteCase{"%R2", "07 'CPU1': 08 01 00 02 00 01 80 FF 00"}}) {
        std::unique_ptr<CChannelTrans> write(
            rig.device->CreateWriteWordTransaction({1, 1}, Address(c.m_Address), 2, words, nullptr));
        TransactionRun const run = RunTransaction(*write, {Reply{}});
        EXPECT_EQ(run.m_Sent, std::vector<std::string>{c.m_Sent}) << c.m_Address;
    }
    // A single bit of word memory has no request.
    EXPECT_EQ(rig.device->CreateWriteBitTransaction({1, 1}, Address("%R1"), true, nullptr), nullptr);
}

// The caller owns the returned request and must release it. The callback has to outlive the
// request's completion.
TaskQueueReqTagCommand* NewCommand(RecordingCallback& callback, char const* name, std::vector<CValue> arguments)
{
    CClientAccessContext const context("Operator",
                                       CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
    return new TaskQueueReqTagCommand(context, "Plant.PLC", name, static_cast<unsigned>(arguments.size()),
                                      arguments.data(), &callback, TagRequestCallbackArg{nullptr, 1, 0});
}

// Packs the words into one value, so that several words travel as a single data argument of the
// command.
CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

// The direct writes reach the PLC and complete with its answer.
TEST(GEFanucDevice, DirectWritesReachThePLC)
{
    struct Case {
        char const* m_Command;
        std::vector<CValue> m_Arguments;
        char const* m_Sent;
        Reply m_Reply;
        uint8_t m_Code;
    };
    // %Q3 gives offset 2, count 1 and the byte FF for true. The third case passes a plain word
    // instead of a composite and still writes 16 bits; its reply status 0x0005 must reach the
    // caller as completion code 13.
    Case const cases[] = {
        {"DirectWriteBit", {CValue("%Q3", ET_WSTRING), CValue(true)}, "48 02 00 01 00 FF", Data({}), 0},
        {"DirectWriteWord", {CValue("%R5", ET_WSTRING), Words({1, 0x0203})}, "08 04 00 02 00 01 00 03 02", Data({}),
         0},
        {"DirectWriteWord", {CValue("%Q17", ET_WSTRING), CValue(0x00A5u, ET_WORD)}, "48 10 00 10 00 A5 00",
         Reply{{}, 0x0005, 0}, 13},
    };
    for (Case const& c : cases) {
        PLCRig rig;
        rig.BringOnline();
        rig.TakeSent();
        RecordingCallback callback;
        TaskQueueReqTagCommand* request = NewCommand(callback, c.m_Command, c.m_Arguments);
        rig.OnTask([&] {
            // A true result means the command is finished and is completed here; otherwise it
            // completes later, with the PLC's reply. The release gives up the test's own hold in
            // both cases.
            if (rig.device->ExecuteTagCommand(request))
                request->Complete();
            request->Release();
        });
        EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{c.m_Sent}) << c.m_Sent;
        rig.Answer(c.m_Reply);
        std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
        EXPECT_EQ(done[0].m_Code, c.m_Code) << c.m_Sent << " " << done[0].m_Messages;
        // Nothing more may be sent after the answer, so a refused write is not tried again.
        EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{}) << c.m_Sent;
    }
}

// The I/O tags that name the PLC read through its grouped data source: the
// values come out of the replies of the bit and the word read.
TEST(GEFanucDevice, IOTagsReadThroughTheBitAndWordReads)
{
    PLCRig rig;
    rig.BringOnline();
    rig.TakeSent();
    CFakeIOPoint* bit = nullptr;
    CFakeIOPoint* word = nullptr;
    // The raw pointers stay good for the whole test because the rig holds the points until it is
    // destroyed.
    rig.OnTask([&] {
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Bit", 1));
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Word", 16));
        bit = rig.points[0].get();
        word = rig.points[1].get();
        bit->AttachTo(*rig.device, "%M13");
        word->AttachTo(*rig.device, "%R2");
        rig.device->GetGroupedSource().StartIODataSourceReadTransactions(nullptr);
    });
    // Only one read is out at a time: the second request appears after the first has been
    // answered.
    std::vector<std::string> const sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Which read goes first is the kit's choice: answer each as it comes.
    auto answer = [&](std::string const& request) {
        if (request == "4C 0C 00 01 00")
            rig.Answer(Data({0x10}));   // %M13 is bit 4 of the byte at offset 12
        else if (request == "08 01 00 01 00")
            rig.Answer(Data({0x34, 0x12}));
        else
            ADD_FAILURE() << request;
    };
    answer(sent[0]);
    std::vector<std::string> const next = rig.TakeSent();
    ASSERT_EQ(next.size(), 1u);
    answer(next[0]);
    // %R2 arrives low byte first, so 34 12 reads as 0x1234. The points are read on the task, where
    // the replies were processed.
    rig.OnTask([&] {
        EXPECT_EQ(bit->GetQuality(), 192);
        EXPECT_EQ(word->GetQuality(), 192);
        EXPECT_EQ(bit->GetValue(), 1u);
        EXPECT_EQ(word->GetValue(), 0x1234u);
    });
}

} // namespace ZV_TEST_FILE_ID
