/*
 * Tests the S7 PLC tags, their channels, the memory block and the S7 string format byte for byte,
 * with no PLC. In the rig a tag queues a transaction, a fake link records its bytes, and the test
 * answers with the request's own PDU reference. The host's completion hook then hands the
 * transaction back to the tag with the same identification, which may queue the next one. Calls
 * that start requests run on the rig's task, and posted work has to settle before the sent bytes
 * are looked at. The connect transactions and the string functions are tested directly, without
 * the rig.
 */
#include "DeviceRig.h"
#include "ClientAccessContext.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "SiemensS7Rig.h"
#include "SiemensS7TagChannel.h"
#include "SiemensS7TagMemoryBlock.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransTcpConnect.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace s7_test;
using driver_kit_testing::RecordingCallback;

SiemensTransferServiceAccessPoint Tsap(char const* text)
{
    // A text that does not parse is reported but does not stop the test; the TSAP is then returned
    // as ParseTsap left it.
    SiemensTransferServiceAccessPoint tsap;
    EXPECT_TRUE(tsap.ParseTsap(text)) << text;
    return tsap;
}

Bytes FrameBytes(IOTxFrameBuffer const& frame)
{
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}

// A COTP TPDU in its TPKT: length indicator, then the header bytes.
Bytes Tpdu(Bytes const& header)
{
    Bytes frame = {0x03, 0x00};
    // The TPKT length covers the whole frame: its own four bytes, the length indicator and the
    // header. A header of 6 bytes gives 6 + 5 = 11, or 00 0B, while the length indicator after it
    // is 06 and does not count itself.
    PutU16(frame, static_cast<unsigned int>(header.size() + 5));
    frame.push_back(static_cast<uint8_t>(header.size()));
    return Cat(frame, header);
}

// Hands the reply to step 0, the single step of these transactions, and returns whether the
// transaction is finished. An empty reply is allowed and becomes a frame of length 0.
bool Finish(CChannelTrans& transaction, Bytes const& reply)
{
    IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
    MessageHintsReceive hints(0);
    unsigned int consumed = frame.GetLength();
    return transaction.ProcessReplyFrame(0, hints, frame, consumed);
}

// --- COTP connect and disconnect ---------------------------------------------------------

TEST(SiemensS7Cotp, ConnectionRequestNamesBothTSAPs)
{
    CFakeTransactionHost host;
    SiemensS7TransTcpConnect connect(host, {}, Tsap("01.00"), Tsap("02.02"));
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    MessageHintsSend hints;
    connect.BuildRequestFrame(0, frame, hints);
    // 00 16 is the frame's 22 bytes and 11 the 17 behind the length indicator. C1 carries the
    // source TSAP 01.00 and C2 the destination 02.02. The size parameter is an exponent: 09 asks
    // for 2^9 = 512 bytes.
    EXPECT_EQ(Hex(FrameBytes(frame)), "03 00 00 16 11 E0 00 00 00 01 00 C0 01 09 C1 02 01 00 C2 02 02 02");
    EXPECT_FALSE(hints.IsNoReply());
    EXPECT_EQ(connect.GetTransactionName(), "TCP Connect");
}

// One reply with its expected outcome. The header comes without TPKT and length indicator, which
// Tpdu adds, and m_Log has to match the host's whole log, so an empty list means that nothing may
// be logged.
struct ConfirmCase {
    char const* m_Name;
    Bytes m_Header;
    uint8_t m_Code;
    char const* m_Text;
    std::vector<std::string> m_Log;
};

class CotpConfirm : public testing::TestWithParam<ConfirmCase> {};

TEST_P(CotpConfirm, ReadsReferencesAndParameters)
{
    ConfirmCase const& c = GetParam();
    CFakeTransactionHost host;
    SiemensS7TransTcpConnect connect(host, {}, Tsap("01.00"), Tsap("02.02"));
    // True in each case, the refused ones too: the transaction is finished either way, and the
    // completion code tells success from failure.
    EXPECT_TRUE(Finish(connect, Tpdu(c.m_Header)));
    EXPECT_EQ(connect.GetCompletionCode(), c.m_Code);
    EXPECT_EQ(connect.GetErrorText(), c.m_Text);
    EXPECT_EQ(host.GetLog(), c.m_Log);
    // A refused confirm leaves no references worth checking. In a good one the bytes behind D0 are
    // first our own reference, 00 01, and then the PLC's, 44 31.
    if (c.m_Code == 0) {
        EXPECT_EQ(connect.GetSourceRef(), 0x0001);
        EXPECT_EQ(connect.GetDestinationRef(), 0x4431);
    }
}

// The size is logged as a power of two: 0A gives 1024, and 20, far out of range, gives 0. In the
// second case C5 02 AA BB is stepped over, and C1 claims 5 bytes where one is left, so C0 is the
// single line logged. The case names become test names and may hold letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CotpConfirm,
    testing::Values(
        ConfirmCase{"Confirm",
                    {0xD0, 0x00, 0x01, 0x44, 0x31, 0x00, 0xC0, 0x01, 0x0A, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x02,
                     0x02},
                    0,
                    "",
                    {"C0 TPDU Size = 1024", "C1 Calling TSAP-ID = 01.00", "C2 Called TSAP-ID = 02.02"}},
        // An unknown parameter is skipped by its length; one cut by the end
        // of the header is dropped.
        ConfirmCase{"UnknownAndCutParameters",
                    {0xD0, 0x00, 0x01, 0x44, 0x31, 0x00, 0xC5, 0x02, 0xAA, 0xBB, 0xC0, 0x01, 0x20, 0xC1, 0x05, 0x01},
                    0,
                    "",
                    {"C0 TPDU Size = 0"}},
        ConfirmCase{"Disconnect", {0x80, 0x00, 0x01, 0x44, 0x31, 0x00}, 12, "Unexpected reply command 0x80", {}},
        ConfirmCase{"ShortConfirm", {0xD0, 0x00, 0x01}, 12, "Connection confirm of 3 bytes is too short", {}}),
    [](testing::TestParamInfo<ConfirmCase> const& info) { return std::string(info.param.m_Name); });

TEST(SiemensS7Cotp, DisconnectExpectsNoReplyAndAlwaysSucceeds)
{
    CFakeTransactionHost host;
    // Our reference is passed first and the PLC's second, but the frame names the PLC's first: 44
    // 31, then 00 01.
    SiemensS7TransTcpDisconnect empty(host, {}, 0x0001, 0x4431);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    MessageHintsSend hints;
    empty.BuildRequestFrame(0, frame, hints);
    EXPECT_EQ(Hex(FrameBytes(frame)), "03 00 00 0B 06 80 44 31 00 01 00");
    EXPECT_TRUE(hints.IsNoReply());
    EXPECT_TRUE(empty.CanExecuteWhenNotConnected());
    // The queue hands a no-reply request an empty frame.
    EXPECT_TRUE(Finish(empty, {}));
    EXPECT_TRUE(empty.IsSuccess());

    // A disconnect that fails still counts as a success, since the connection is gone in either
    // case. References of 0 are accepted too.
    SiemensS7TransTcpDisconnect lost(host, {}, 0, 0);
    EXPECT_TRUE(lost.ProcessReplyFailure(0, 16));
    EXPECT_TRUE(lost.IsSuccess());
}

// --- the PLC on a fake queue -------------------------------------------------------------

class TestPLC : public SiemensS7TagPLCTCP {
public:
    using SiemensS7TagPLCTCP::SiemensS7TagPLCTCP;
    // The rig's channel has no task to pass down, so the PLC is given the rig's task directly.
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

// Does for the memory block what TestPLC does for the PLC: it lets the rig set the task, also for
// a block that is attached to no PLC.
class TestBlock : public SiemensS7TagMemoryBlock {
public:
    using SiemensS7TagMemoryBlock::SiemensS7TagMemoryBlock;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

TagConfiguration Configuration(MetadataTagType const& type, std::map<std::string, CValue> const& values)
{
    return BuildTagConfiguration(MetadataTagMemoryLayout(108, type), 0, values);
}

// The default TSAPs are the ones in ConnectRequest, so the two have to change together. Both
// intervals are 0, as the tests count requests and lean on none coming from a timer.
std::map<std::string, CValue> PLCValues(char const* source = "01.00", char const* destination = "02.02")
{
    return {{"SourceTSAP", CValue(source, ET_WSTRING)},
            {"DestinationTSAP", CValue(destination, ET_WSTRING)},
            {"CommCheckInterval", CValue(0LL, ET_TIME)},
            {"ScanInterval", CValue(0LL, ET_TIME)}};
}

// An Ethernet channel "Plant.Ethernet" (no task of its own) with TCP PLCs
// on a running task with a clock the test moves; the PLCs queue on a bare
// queue whose link records each request, and the test answers the request
// under way.
struct S7Rig : QueueRig {
    // Members are destroyed in reverse order, so whatever is attached goes before what it is
    // attached to: points, block, PLCs and the channel last.
    std::unique_ptr<SiemensS7TagChannelTCP> channel;
    std::vector<std::unique_ptr<TestPLC>> plcs;
    std::unique_ptr<TestBlock> block;
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    S7Rig()
    {
        TagCreationContext context{collection, MetadataSiemensS7ChannelTCP(), "Plant.Ethernet"};
        context.m_Identification = {1, 1};
        channel = std::make_unique<SiemensS7TagChannelTCP>(context);
        // Routes a finished transaction to the tag whose identification it carries, the block
        // first and then the PLCs. A transaction of a tag the rig does not hold, such as the
        // serial PLC with {4, 1}, finds no match and is dropped here.
        host.SetOnComplete([this](CChannelTrans& transaction) {
            if (block && transaction.GetTagIdentification() == block->GetIdentification()) {
                block->OnTransactionComplete(&transaction);
                return;
            }
            for (auto& plc : plcs)
                if (transaction.GetTagIdentification() == plc->GetIdentification())
                    plc->OnTransactionComplete(&transaction);
        });
        // The task has to run before the first PLC is added, because AddPLC attaches it through
        // OnTask.
        task.Start();
        AddPLC("Plant.PLC");
    }
    ~S7Rig()
    {
        // The points are detached on the task while their PLC or block still exists. The task is
        // stopped next, before the members go, so that no callback can reach a tag already
        // destroyed.
        OnTask([this] { points.clear(); });
        Stop();
    }

    TestPLC& plc() { return *plcs.front(); }

    TestPLC& AddPLC(char const* name, std::map<std::string, CValue> const& values = PLCValues())
    {
        TagCreationContext context{collection, MetadataSiemensS7PLCTCP(), name};
        // The completion hook tells the PLCs apart by this identification, so it must be unique:
        // {2, 1} for the first PLC, {2, 2} for the second.
        context.m_Identification = {2, static_cast<uint32_t>(plcs.size() + 1)};
        plcs.push_back(std::make_unique<TestPLC>(context));
        TestPLC& added = *plcs.back();
        // Task and queue are set before the configuration and the attachment, so that whatever
        // these two start already has a place to run and to send.
        added.UseTask(task);
        added.SetTransactionQueue(queue.get(), &host);
        Configure(added, MetadataSiemensS7PLCTCP(), values);
        OnTask([&] { added.AttachToParent("Channel", channel.get()); });
        // The reference stays good when more PLCs are added: the vector may move its pointers, but
        // not the PLCs they own.
        return added;
    }

    // The rig holds one block. A second call would destroy the first and leave earlier references
    // to it dangling. With attach false the block gets its configuration but no PLC to read from.
    TestBlock& AddBlock(std::map<std::string, CValue> const& values, bool attach = true)
    {
        TagCreationContext context{collection, MetadataSiemensS7MemoryBlock(), "Plant.PLC.Block"};
        context.m_Identification = {3, 1};
        block = std::make_unique<TestBlock>(context);
        block->UseTask(task);
        Configure(*block, MetadataSiemensS7MemoryBlock(), values);
        if (attach)
            OnTask([&] { block->AttachToParent("PLC", &plc()); });
        return *block;
    }

    template <typename Tag>
    void Configure(Tag& tag, MetadataTagType const& type, std::map<std::string, CValue> const& values)
    {
        ApplyConfiguration(tag, Configuration(type, values));
    }

    // The replies of the request under way: the reply is made for the
    // request's PDU reference.
    void Answer(Reply const& reply)
    {
        Bytes const request = LastSent();
        // The PDU starts at byte 7, behind 4 bytes of TPKT and 3 of COTP, and its reference is at
        // its bytes 4 and 5, so at 11 and 12 of the frame. A shorter request, or none, gives 0.
        uint16_t const reference = request.size() > 12 ? static_cast<uint16_t>(request[11] << 8 | request[12]) : 0;
        std::optional<Bytes> const bytes = reply(reference);
        ASSERT_TRUE(bytes.has_value());
        // This Answer hides the one of the base class, so the base has to be named to reach it.
        QueueRig::Answer(*bytes);
    }
    // For frames without a PDU reference, such as the COTP confirm: the value read from the
    // request is ignored.
    void AnswerBytes(Bytes const& bytes)
    {
        Answer([bytes](uint16_t) { return std::optional<Bytes>(bytes); });
    }
    // Lets the task run what its callbacks posted (a queued transaction's
    // first send, a timer's scan).
    void Settle() { RunPosted(3); }
    // Looks at the last request without taking it, so TakeSent still returns it afterwards.
    Bytes LastSent()
    {
        Settle();
        std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
        return sent.empty() ? Bytes{} : Bytes(sent.back().m_Bytes.begin(), sent.back().m_Bytes.end());
    }
    // The requests sent since the last call, as hex.
    std::vector<std::string> TakeSent()
    {
        Settle();
        std::vector<std::string> sent;
        for (std::vector<unsigned char> const& request : TakeNewSent())
            sent.push_back(Hex(request));
        return sent;
    }
    bool Logged(std::string const& text) const
    {
        // Searches the lines logged since the rig was made. They are not cleared between steps, so
        // a hit does not tell when the line came.
        return std::any_of(collection.m_Lines.begin(), collection.m_Lines.end(),
                           [&](std::string const& line) { return line.find(text) != std::string::npos; });
    }

    // Connect, negotiate 240 bytes, poll: the PLC answers the S7-200 read.
    void BringOnline(TestPLC& which)
    {
        // Each answer first settles the task, which sends the follow-up request, so the three
        // replies need no waiting in between. The three requests stay recorded; a test that counts
        // later ones calls TakeSent first to drop them.
        OnTask([&] { which.StartIsoTcpConnection(); });
        AnswerBytes(Tpdu({0xD0, 0x00, 0x01, 0x44, 0x31, 0x00, 0xC0, 0x01, 0x0A}));
        Answer(Ack({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}));
        // The item length counts bits: 0x00A0 is 160, the 20 bytes that Model fills.
        Answer(Ack({0x04, 0x01}, Cat({0xFF, 0x04, 0x00, 0xA0}, Model("CPU 224 REL 02.01"))));
    }
    static Bytes Model(char const* text)
    {
        // Filled up with blanks to the fixed 20 bytes; the text must not be longer than that, as
        // the copy has no bound.
        Bytes bytes(20, ' ');
        std::copy(text, text + std::strlen(text), bytes.begin());
        return bytes;
    }
};

constexpr char const* ConnectRequest = "03 00 00 16 11 E0 00 00 00 01 00 C0 01 09 C1 02 01 00 C2 02 02 02";

TEST(SiemensS7PLC, ConnectNegotiatePollBringsThePLCOnline)
{
    S7Rig rig;
    rig.BringOnline(rig.plc());
    std::vector<std::string> const sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], ConnectRequest);
    // The first 17 bytes are skipped: 4 of TPKT, 3 of COTP and the 10 of the PDU header, which
    // holds the changing reference. What remains are the parameters, ending in 03 C0, which is
    // 960.
    EXPECT_EQ(sent[1].substr(17 * 3), "F0 00 00 01 00 01 03 C0") << "negotiation asks for 960 bytes";
    // 00 14 is the byte count, the 20 bytes of the model.
    EXPECT_EQ(sent[2].substr(17 * 3), "04 01 12 0A 10 02 00 14 00 00 03 00 00 00") << "S7-200 model read";
    rig.OnTask([&] {
        EXPECT_TRUE(rig.plc().IsDeviceOnline());
        EXPECT_EQ(rig.plc().GetDeviceState(), PLCDeviceStateOnline);
        // The blanks that filled the reply up to 20 bytes are gone from the name.
        EXPECT_EQ(rig.plc().GetConnectedModelName(), "CPU 224 REL 02.01");
        // The length the PLC granted, 240, replaces the 960 that was asked for.
        EXPECT_EQ(rig.plc().GetMaximumPDULength(), 240);
        EXPECT_EQ(rig.plc().GetPollMethod(), 1);
        EXPECT_TRUE(rig.plc().GetIsS7200());
        EXPECT_EQ(rig.plc().GetOwnReference(), 0x0001);
        EXPECT_EQ(rig.plc().GetPLCReference(), 0x4431);
    });
    // Later transactions carry what the sequence learned.
    PDUProtocolParameters parameters;
    rig.plc().GetProtcolParameters(parameters);
    EXPECT_EQ(parameters.m_Protocol, PDUProtocolParameters::ProtocolISOTCP);
    EXPECT_EQ(parameters.m_MaximumPDULength, 240);
    EXPECT_TRUE(parameters.m_bIsS7200);
    EXPECT_TRUE(rig.Logged("Start ISO TCP Connection, SourceTSAP = 01.00, DestinationTSAP = 02.02"));
    EXPECT_TRUE(rig.Logged("Start negotiate PDU transaction"));
}

TEST(SiemensS7PLC, SetupFailuresFailTheChannelOver)
{
    {
        S7Rig rig;
        rig.OnTask([&] { rig.plc().StartIsoTcpConnection(); });
        // Code 80 in place of D0: the PLC turns the connection request down. The sequence ends
        // there and the channel is failed over with the TSAP as the reason.
        rig.AnswerBytes(Tpdu({0x80, 0x00, 0x00, 0x00, 0x01, 0x00}));
        EXPECT_TRUE(rig.Logged("Fail-over channel: TSAP rejected by S7 PLC"));
        EXPECT_EQ(rig.TakeSent().size(), 1u) << "nothing follows a refused connection";
    }
    {
        S7Rig rig;
        rig.OnTask([&] { rig.plc().StartIsoTcpConnection(); });
        rig.AnswerBytes(Tpdu({0xD0, 0x00, 0x01, 0x44, 0x31, 0x00}));
        // The connection is accepted, but the negotiation is answered with the error code 0x8104.
        // This failure takes another path than a refused TSAP, which is why the "Fail-over
        // channel:" line must be absent.
        rig.Answer([](uint16_t reference) { return std::optional<Bytes>(IsoTcp(AckPDU(reference, {}, {}, 0x8104))); });
        EXPECT_TRUE(rig.Logged("Setup transaction has failed, initiating fail-over"));
        EXPECT_FALSE(rig.Logged("Fail-over channel:"));
        // The two requests are the connect and the negotiation.
        EXPECT_EQ(rig.TakeSent().size(), 2u) << "no poll after a failed negotiation";
    }
}

TEST(SiemensS7PLC, FailedPollGoesOfflineAndStartsAgainWithTheFirstMethod)
{
    S7Rig rig;
    rig.BringOnline(rig.plc());
    rig.TakeSent();
    // A check without a client request, as the timer starts it; it is left unanswered so that the
    // lost connection finds it under way.
    rig.OnTask([&] { rig.plc().BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Timer"); });
    ASSERT_EQ(rig.TakeSent().size(), 1u);
    rig.OnTask([&] { rig.queue->ProcessConnectionLost("Peer closed"); });
    rig.OnTask([&] {
        EXPECT_FALSE(rig.plc().IsDeviceOnline());
        EXPECT_EQ(rig.plc().GetDeviceState(), PLCDeviceStateCommFailed);
        EXPECT_EQ(rig.plc().GetDeviceQuality(), PLCDeviceQualityCommFailure);
        // The method was 1 after BringOnline, the S7-200 read that had worked. It goes back to 0
        // because another model may answer after the reconnect.
        EXPECT_EQ(rig.plc().GetPollMethod(), 0);
    });
}

TEST(SiemensS7PLC, TimerChecksWaitForTheIsoConnectionAndAFirstCheckIsRefused)
{
    S7Rig rig;
    // No ISO connection has been opened yet, so the check is refused and nothing is sent.
    rig.OnTask([&] { EXPECT_FALSE(rig.plc().BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Timer")); });
    EXPECT_TRUE(rig.TakeSent().empty());

    RecordingCallback callback;
    CClientAccessContext const context("Operator", CSecuritySettingsAccessRights::Refresh);
    auto* request = new TaskQueueReqTagCommand(context, "Plant.PLC", "CheckComm", 0, nullptr, &callback,
                                               TagRequestCallbackArg{nullptr, 1, 0});
    rig.BringOnline(rig.plc());
    rig.TakeSent();
    rig.OnTask([&] {
        // The false result leaves the request with the caller, so the test completes it and drops
        // its reference. It is refused although the PLC is online: on TCP the connection sequence
        // does the first poll itself.
        EXPECT_FALSE(rig.plc().BeginCommCheckTransaction(request, true, "First"));
        request->Complete();
        request->Release();
    });
    // The completion reaches the callback through the task, so the test waits for it before
    // reading the messages.
    std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
    EXPECT_NE(done[0].m_Messages.find("The PLC cannot be polled at the present time."), std::string::npos)
        << done[0].m_Messages;
    EXPECT_TRUE(rig.TakeSent().empty());
}

TEST(SiemensS7PLC, TSAPConfiguration)
{
    S7Rig rig;
    // A text that is not hexadecimal keeps the TSAP and restarts nothing.
    rig.Configure(rig.plc(), MetadataSiemensS7PLCTCP(), PLCValues("01.0G", "02.02"));
    rig.OnTask([&] {
        EXPECT_EQ(rig.plc().GetDeviceState(), PLCDeviceStateConfigError);
        EXPECT_FALSE(rig.plc().IsConfigurationValid());
        char text[97];
        EXPECT_STREQ(rig.plc().GetSourceTSAP().ToString(text), "01.00");
    });
    EXPECT_TRUE(rig.Logged("Invalid TSAP '01.0G' in property 'SourceTSAP'"));
    EXPECT_FALSE(rig.Logged("TSAP changed"));
    // An invalid PLC opens no ISO connection on a new link.
    rig.OnTask([&] { rig.channel->OnChannelConnected(); });
    EXPECT_TRUE(rig.TakeSent().empty());

    // A valid text clears the error. As 03.00 differs from the 01.00 in force, the change also
    // restarts the channel, which the rejected text did not.
    rig.Configure(rig.plc(), MetadataSiemensS7PLCTCP(), PLCValues("03.00", "02.02"));
    rig.OnTask([&] { EXPECT_TRUE(rig.plc().IsConfigurationValid()); });
    EXPECT_TRUE(rig.Logged("TSAP changed, restarting the channel"));
}

TEST(SiemensS7PLC, OneTCPPLCPerChannel)
{
    S7Rig rig;
    // The second PLC has the same TSAPs as the first, so the single request below fits either of
    // them.
    rig.AddPLC("Plant.Second");
    rig.OnTask([&] { rig.channel->OnChannelConnected(); });
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{ConnectRequest});
    std::set<std::string> const duplicates = rig.channel->GetDuplicateChannelReferences();
    ASSERT_EQ(duplicates.size(), 1u);
    // Which of the two counts as the duplicate is left open; the test asks for exactly one.
    EXPECT_TRUE(*duplicates.begin() == "Plant.PLC" || *duplicates.begin() == "Plant.Second");
    EXPECT_TRUE(rig.Logged("Channel is now connected"));
}

TEST(SiemensS7PLC, DisconnectRequests)
{
    {
        // Out of service sends the request even with no connection open.
        S7Rig rig;
        // With no connection made, both references in the request are 0.
        rig.OnTask([&] { rig.plc().OnChangeInServiceState(false); });
        EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"03 00 00 0B 06 80 00 00 00 00 00"});
    }
    {
        // Leaving the channel on line closes the connection with its
        // references.
        S7Rig rig;
        rig.BringOnline(rig.plc());
        rig.TakeSent();
        // The references are those of the confirm in BringOnline, the PLC's 44 31 before our 00
        // 01.
        rig.OnTask([&] { rig.plc().RemoveFromParent(TagConfigChangeClientEdit); });
        EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"03 00 00 0B 06 80 44 31 00 01 00"});
    }
}

// A PPI channel as the serial channels will be: host address 0.
class TestPPIChannel : public SiemensS7TagChannel {
public:
    explicit TestPPIChannel(TagCreationContext& context)
        : SiemensS7TagChannel(context, PDUProtocolParameters::ProtocolPPI)
    {}
    MetadataTagType const& GetMetadataTagType() const override { return MetadataSiemensS7ChannelSerialPPI(); }
    // This address turns up below as m_SourceAddress and as the second byte of the PPI request.
    uint8_t GetMPIOrPPIHostAddress() const override { return 0; }
};

class TestSerialPLC : public SiemensS7TagPLCSerial {
public:
    using SiemensS7TagPLCSerial::SiemensS7TagPLCSerial;
    // As for the TCP PLC, the task is set directly, since the test's channel is given none.
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

// A serial PLC takes the transport of its channel and its address for
// both serial transports; its first check on PPI negotiates 1920 bytes.
TEST(SiemensS7SerialPLC, TransportAndFirstCheckOnPPI)
{
    S7Rig rig;
    TagCreationContext channelContext{rig.collection, MetadataSiemensS7ChannelSerialPPI(), "Plant.PPI"};
    // Declared before the PLC, so it outlives it; the PLC is also detached at the end of the test,
    // while both still exist.
    TestPPIChannel channel(channelContext);
    TagCreationContext context{rig.collection, MetadataSiemensS7PLCSerial(), "Plant.Serial"};
    // The rig's completion hook knows no tag with {4, 1}, so this PLC is not told when one of its
    // transactions ends.
    context.m_Identification = {4, 1};
    TestSerialPLC plc(context);
    plc.UseTask(rig.task);
    plc.SetTransactionQueue(rig.queue.get(), &rig.host);
    rig.Configure(plc, MetadataSiemensS7PLCSerial(),
                  {{"Address", CValue(7LL, ET_USINT)}, {"CommCheckInterval", CValue(0LL, ET_TIME)},
                   {"ScanInterval", CValue(0LL, ET_TIME)}});
    rig.OnTask([&] {
        // Attaching sets the parent and the parent change starts the first poll, both on the task.
        plc.AttachToParent("Channel", &channel);
        plc.OnParentChange(TagConfigChangeClientEdit);
    });
    PDUProtocolParameters parameters;
    plc.GetProtcolParameters(parameters);
    EXPECT_EQ(parameters.m_Protocol, PDUProtocolParameters::ProtocolPPI);
    // 960 is the value before any negotiation; the TCP PLC shows how an answer replaces it.
    EXPECT_EQ(parameters.m_MaximumPDULength, 960);
    EXPECT_EQ(parameters.m_PPI.m_DestinationAddress, 7);
    EXPECT_EQ(parameters.m_PPI.m_SourceAddress, 0);
    EXPECT_EQ(parameters.m_MPI.m_PLCAddress, 7);
    EXPECT_EQ(parameters.m_MPI.m_SourceConnection, 20);
    // The parent change checked at once; that poll is lost with the link.
    EXPECT_EQ(rig.TakeSent().size(), 1u);
    // Ends the poll still under way, so that the check on the next line starts with none in
    // progress.
    rig.OnTask([&] { rig.queue->ProcessConnectionLost("Line lost"); });
    // Here the first check is accepted, unlike on TCP: the serial PLC has no connection sequence
    // that would do it.
    rig.OnTask([&] { EXPECT_TRUE(plc.BeginCommCheckTransaction(nullptr, true, "First")); });
    std::vector<std::string> const sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // To the PLC's address from the host's, function 0C, then the PDU (the
    // link adds the frame around it).
    EXPECT_EQ(sent[0].substr(0, 3 * 5), "07 00 0C 32 01 ");
    // 07 80 is 1920, twice what the TCP PLC asks for.
    EXPECT_NE(sent[0].find("F0 00 00 01 00 01 07 80"), std::string::npos) << sent[0];
    rig.OnTask([&] {
        // After the disconnect the destination connection must be 0, so that no later message uses
        // a connection of the old link.
        plc.SetMPIDestinationAddress(3);
        plc.OnMPIDisconnect();
        EXPECT_EQ(plc.GetMPIDestinationConnection(), 0);
        EXPECT_FALSE(plc.IsDeviceOnline());
        plc.RemoveFromParent(TagConfigChangeClientEdit);
    });
}

// --- S7 strings ---------------------------------------------------------------------------

TEST(SiemensS7String, Encoding)
{
    struct Row {
        char const* m_Text;
        unsigned int m_Maximum;
        char const* m_Bytes;
    };
    // The first byte is the maximum, the second the length in use, then come the characters,
    // filled up with zeros to maximum + 2 bytes. A longer text is cut: "ABCDEFGH" with maximum 4
    // keeps ABCD and states length 4.
    Row const rows[] = {
        {"ABCDEFGH", 4, "04 04 41 42 43 44"},
        {"AB", 6, "06 02 41 42 00 00 00 00"},
        {"", 2, "02 00 00 00"},
    };
    for (Row const& row : rows)
        EXPECT_EQ(Hex(SiemensS7TagPLC::BuildS7String(row.m_Text, row.m_Maximum)), row.m_Bytes) << row.m_Text;
}

TEST(SiemensS7String, Decoding)
{
    struct Row {
        Bytes m_Buffer;
        unsigned int m_Offset;
        int m_Code;
        char const* m_Text;
    };
    // The code is 0 for a good string, 3 when maximum + 2 bytes do not fit behind the offset, and
    // 4 when the length exceeds the maximum. In the first row 4 + 2 = 6 bytes fit exactly behind
    // offset 1; in the third, maximum 5 needs 7 bytes and 6 are there.
    Row const rows[] = {
        {{0x00, 0x04, 0x02, 0x41, 0x42, 0x00, 0x00}, 1, 0, "AB"},
        {{0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0, ""},
        // The maximum reaches one byte past the end.
        {{0x05, 0x02, 0x41, 0x42, 0x00, 0x00}, 0, 3, ""},
        {{0x02, 0x03, 0x41, 0x42}, 0, 4, ""},
        {{0x02}, 1, 3, ""},
    };
    for (Row const& row : rows) {
        std::string text;
        EXPECT_EQ(SiemensS7TagPLC::GetS7StringValue(row.m_Buffer.data(), static_cast<unsigned int>(row.m_Buffer.size()),
                                                    row.m_Offset, text),
                  row.m_Code)
            << Hex(row.m_Buffer);
        // With an error code the text stays empty, so no part of a bad string gets out.
        EXPECT_EQ(text, row.m_Text) << Hex(row.m_Buffer);
    }
}

TaskQueueReqTagCommand* NewWrite(RecordingCallback& callback)
{
    CClientAccessContext const context("Operator",
                                       CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
    // The caller owns the reference and has to release it, whether the write is taken or refused.
    return new TaskQueueReqTagCommand(context, "Plant.Text", "Write", 0, nullptr, &callback,
                                      TagRequestCallbackArg{nullptr, 1, 0});
}

// A string read directly from the PLC: 16 bits until the header is read,
// then the whole string; a write before that is refused and sends nothing.
TEST(SiemensS7String, DirectlyAddressedStringTag)
{
    S7Rig rig;
    rig.BringOnline(rig.plc());
    rig.TakeSent();
    CFakeIOPoint* text = nullptr;
    rig.OnTask([&] {
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Text", 16));
        text = rig.points[0].get();
        text->SetReadsText(true);
        text->AttachTo(rig.plc(), "DB1.10");
        // 16 bits are the two header bytes, all that can be read while the maximum is unknown.
        EXPECT_EQ(rig.plc().GetS7DataSource().GetStringIODataSizeInBits(text), 16u);
    });

    RecordingCallback refused;
    TaskQueueReqTagCommand* early = NewWrite(refused);
    rig.OnTask([&] {
        // A true result leaves the completion to the caller; otherwise the request is completed
        // from elsewhere. The test drops its own reference in both cases.
        if (rig.plc().GetS7DataSource().IOWriteWSTRING(text, "AB", early))
            early->Complete();
        early->Release();
    });
    std::vector<driver_kit_testing::Completion> const done = refused.WaitForCount(1);
    EXPECT_NE(done[0].m_Code, 0);
    EXPECT_NE(done[0].m_Messages.find("String maximum length not yet known; read the tag first"), std::string::npos)
        << done[0].m_Messages;
    EXPECT_TRUE(rig.TakeSent().empty());

    rig.OnTask([&] { rig.plc().GetS7DataSource().StartIODataSourceReadTransactions(nullptr); });
    std::vector<std::string> const reads = rig.TakeSent();
    ASSERT_EQ(reads.size(), 1u);
    // Just the header comes back: maximum 6, length 2.
    rig.Answer(Ack({0x04, 0x01}, ReadItemData({0x06, 0x02})));
    rig.OnTask([&] {
        // Maximum 6 plus the two header bytes make 8 bytes, or 64 bits.
        EXPECT_EQ(rig.plc().GetS7DataSource().GetStringIODataSizeInBits(text), 64u);
        std::string value;
        IOQualityTimestampStatus status;
        // The header says 6 characters, the read held none of them.
        EXPECT_EQ(rig.plc().GetS7DataSource().IOReadWSTRING(text, value, status), 3);
        EXPECT_EQ(status.m_Quality, 4);
        rig.plc().GetS7DataSource().StartIODataSourceReadTransactions(nullptr);
    });
    // The next scan reads the whole string.
    std::vector<std::string> const whole = rig.TakeSent();
    ASSERT_EQ(whole.size(), 1u);
    // 00 08 is the new byte count, 00 01 the data block, and 00 00 50 the bit address: 80, which
    // is byte 10.
    EXPECT_EQ(whole[0].substr(17 * 3), "04 01 12 0A 10 02 00 08 00 01 84 00 00 50");
    rig.Answer(Ack({0x04, 0x01}, ReadItemData({0x06, 0x02, 0x4F, 0x4B, 0x00, 0x00, 0x00, 0x00})));
    rig.OnTask([&] {
        std::string value;
        IOQualityTimestampStatus status;
        EXPECT_EQ(rig.plc().GetS7DataSource().IOReadWSTRING(text, value, status), 0);
        EXPECT_EQ(value, "OK");
        EXPECT_EQ(status.m_Quality, 192);
    });

    RecordingCallback written;
    TaskQueueReqTagCommand* write = NewWrite(written);
    rig.OnTask([&] {
        if (rig.plc().GetS7DataSource().IOWriteWSTRING(text, "AB", write))
            write->Complete();
        write->Release();
    });
    std::vector<std::string> const writes = rig.TakeSent();
    ASSERT_EQ(writes.size(), 1u);
    // The last 8 bytes take 3 * 8 - 1 = 23 characters. The write sends the full string with the
    // maximum 6 from the header, zeros included, so no old characters stay behind in the PLC.
    EXPECT_EQ(writes[0].substr(writes[0].size() - 3 * 8 + 1), "06 02 41 42 00 00 00 00");
    rig.Answer(Ack({0x05, 0x01}, {0xFF}));
    EXPECT_EQ(written.WaitForCount(1)[0].m_Code, 0);
}

// --- memory block -------------------------------------------------------------------------

std::map<std::string, CValue> BlockValues(char const* address, long long count = 8)
{
    // The block scans once a second on the rig's clock, so a test brings a scan on by moving the
    // clock by 1000 ms.
    return {{"ScanInterval", CValue(1000LL, ET_TIME)},
            {"ScanOffset", CValue(0LL, ET_TIME)},
            {"MemoryAddress", CValue(address, ET_WSTRING)},
            {"ByteCount", CValue(count, ET_UINT)}};
}

TEST(SiemensS7MemoryBlock, InvalidAddressIsReportedAndNeverScans)
{
    S7Rig rig;
    rig.BringOnline(rig.plc());
    rig.TakeSent();
    TestBlock& block = rig.AddBlock(BlockValues("DX1.0"));
    EXPECT_EQ(block.GetInvalidAddressReport(), "Invalid address 'DX1.0' in property 'MemoryAddress'");
    // Five scan intervals pass, and none of them may send a request.
    rig.clock.AdvanceMs(5000);
    EXPECT_TRUE(rig.TakeSent().empty());
}

TEST(SiemensS7MemoryBlock, ScansItsBytesAndReadsStrings)
{
    S7Rig rig;
    rig.BringOnline(rig.plc());
    rig.TakeSent();
    TestBlock& block = rig.AddBlock(BlockValues("DB5.100"));
    EXPECT_EQ(block.GetInvalidAddressReport(), "");
    // One whole interval makes the first scan due; TakeSent then lets the task send it.
    rig.clock.AdvanceMs(1000);
    std::vector<std::string> const sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Eight bytes of DB5 from byte 100 (bit address 800).
    EXPECT_EQ(sent[0].substr(17 * 3), "04 01 12 0A 10 02 00 08 00 05 84 00 03 20");
    // The word is at offset 0. The string starts at offset 2 with maximum 4, so its 6 bytes end
    // exactly with the block.
    rig.Answer(Ack({0x04, 0x01}, ReadItemData({0x12, 0x34, 0x04, 0x02, 0x4F, 0x4B, 0x00, 0x00})));
    rig.OnTask([&] {
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Word", 16));
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Text", 16));
        rig.points[0]->AttachTo(block, "DB5.100");
        rig.points[1]->SetReadsText(true);
        // The point's address is absolute in DB5; the block subtracts its own start, 102 - 100 =
        // 2.
        rig.points[1]->AttachTo(block, "DB5.102");
        uint16_t word = 0;
        IOQualityTimestampStatus status;
        EXPECT_EQ(block.IOReadWORD(rig.points[0].get(), word, status), 0);
        EXPECT_EQ(word, 0x1234) << "big-endian";
        std::string text;
        EXPECT_EQ(block.IOReadWSTRING(rig.points[1].get(), text, status), 0);
        EXPECT_EQ(text, "OK");
        EXPECT_EQ(status.m_Quality, 192);
    });
}

TEST(SiemensS7MemoryBlock, OrphanBlockStringRead)
{
    S7Rig rig;
    // The address is valid, but without a PLC no scan brings any bytes.
    TestBlock& block = rig.AddBlock(BlockValues("DB5.100"), false);
    rig.OnTask([&] {
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Text", 16));
        rig.points[0]->SetReadsText(true);
        rig.points[0]->AttachTo(block, "DB5.102");
        std::string text;
        IOQualityTimestampStatus status;
        // A code of its own, 2, sets this apart from the string errors 3 and 4, and the quality is
        // 4 as for a string not yet read.
        EXPECT_EQ(block.IOReadWSTRING(rig.points[0].get(), text, status), 2);
        EXPECT_EQ(status.m_Quality, 4);
    });
}

} // namespace ZV_TEST_FILE_ID
