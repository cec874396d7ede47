// The serial channels of the plug-in's own driver instance, made as the tag
// database makes them, on one end of a pty pair; the tasks run on the
// system clock. The MPI adapter at the other end answers over 3964R from a
// table of requests; the PPI PLC is the link tests' scripted responder.
#include "BaseTagChannel.h"
#include "ChannelTaskActive.h"
#include "CommMessageHandler.h"
#include "CommProtocol3964R.h"
#include "ConfigurationLock.h"
#include "DriverSiemensS7.h"
#include "FdPort.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageDecoder3964R.h"
#include "MessageHintsSend.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "SiemensS7IOSerial.h"
#include "SiemensS7PtyAdapter.h"
#include "SiemensS7Rig.h"
#include "SiemensS7TagChannelSerial.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransPollPLC.h"
#include "TagConfiguration.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace s7_test;
using Clock = std::chrono::steady_clock;

// The number is passed on unscaled, so S7Milliseconds(2000) is the integer 2000 typed as ET_TIME,
// the form the ReplyTimeout property is given in below.
CValue S7Milliseconds(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// Holds one driver instance in a collection of its own. The order of use is fixed: Add for each
// tag, Start once, then WaitOnTask for anything the channel's task changes. A channel is added
// before the PLC that names it. The instance comes out of the collection, so the collection has to
// stay the first of the two members.
struct S7SerialRig {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(&SiemensS7Driver());
    bool started = false;

    // A failed ASSERT leaves the test body early, and this is then what stops the running tasks
    // before the log and the collection are destroyed.
    ~S7SerialRig() { Stop(); }
    void Stop()
    {
        // The flag makes a second Stop harmless: the MPI test stops the rig itself to watch the
        // disconnect, and the destructor then calls Stop again.
        if (started)
            collection.StopDriverInstances(log);
        started = false;
    }

    template <typename Tag>
    Tag* Add(MetadataTagType const& type, std::map<std::string, CValue> values, std::string const& name)
    {
        TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(108, type), 1, values);
        TagCreationContext context(collection, type, name);
        context.m_pDriverInstance = instance;
        context.m_Identification = {static_cast<uint32_t>(60 + name.size()), 1};
        // Creation works through a pointer to this local copy, so whatever it changes there does
        // not reach the const original that AddNewDriverTag gets below.
        TagConfiguration copy = configuration;
        context.m_pConfiguration = &copy;
        // The cast is unchecked, so the caller must pass the metadata type that belongs to the Tag
        // it names.
        auto* tag = static_cast<Tag*>(type.GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, tag, TagConfigChangeClientCreate, configuration);
        return tag;
    }
    void Start()
    {
        {
            // The lock lives in a block of its own so that it is released before StartTasks runs.
            CConfigurationWriteLock write(collection.GetConfigurationLock());
            collection.ProcessPostConfigurationChangeSet();
        }
        collection.StartTasks(0, log);
        started = true;
    }
    // Waits until the condition holds, asked on the channel's task.
    static bool WaitOnTask(CBaseTagChannel& channel, std::function<bool()> const& condition, int ms = 30000)
    {
        // The limit is looked at only between rounds; a RunAndWait that blocks is not cut short by
        // it. The steady clock keeps changes of the wall clock out of the wait.
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
            bool holds = false;
            // A channel that has no task counts as a condition not yet met, and the next round
            // asks again instead of failing.
            if (channel.GetTask() != nullptr)
                channel.GetTask()->RunAndWait([&] { holds = condition(); });
            if (holds)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// The terminating zero is left out, since the adapter's version text is sent as bare characters.
Bytes S7Ascii(char const* text)
{
    return Bytes(text, text + std::strlen(text));
}

// A PC adapter on a real line: Configure goes out framed by 3964R, the
// channel is on line once the adapter answers, and stopping the channel
// disconnects the adapter before the port closes.
TEST(SiemensS7SerialChannel, MPIAdapterHandshakeOverAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: the MPI adapter needs a pty pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    // Serves both as the key of the adapter's table and as the request the test waits for. It has
    // to match what the channel builds from the properties given below, so changing one of those
    // may mean changing this text.
    std::string const configure = "01 03 02 27 00 9F 01 32 00 90 01 14 00 00 05 02 00 1F 02 01 01 03 81";
    // The text after the three leading bytes of the first answer is what GetAdapterVersion must
    // return later. The second entry answers the disconnect sent while the channel stops.
    S7PtyAdapter adapter({{configure, Cat({0x01, 0x03, 0x02}, S7Ascii("V00.82"))},
                          {"01 04 02", {0x01, 0x04, 0x02}}});
    // The adapter listens before the rig starts, so the channel's first request finds a partner at
    // the other end of the pair.
    ASSERT_TRUE(adapter.Start(pty.PathB()));

    S7SerialRig rig;
    auto* channel = rig.Add<SiemensS7TagChannelSerialMPI>(
        MetadataSiemensS7ChannelSerialMPI(),
        {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
         {"AdapterType", CValue(1LL, ET_USINT)},
         {"HostAddress", CValue(0LL, ET_USINT)},
         {"BusSpeed", CValue(1LL, ET_USINT)},
         {"HighestAddress", CValue(31LL, ET_USINT)},
         {"ReplyTimeout", S7Milliseconds(2000)}},
        "MPI");
    rig.Start();
    ASSERT_TRUE(adapter.WaitForRequest(configure));
    CChannelTask* task = channel->GetChannelTask();
    ASSERT_TRUE(S7SerialRig::WaitOnTask(*channel, [&] { return task->GetChannelState() == 15; }))
        << task->GetChannelStateText();
    EXPECT_EQ(task->GetChannelQuality(), 192);
    EXPECT_EQ(task->GetChannelStateText(), "Online");
    EXPECT_EQ(channel->GetAdapterVersion().GetText(), "V00.82");
    // Starts as true, the wrong answer, because a failed ASSERT_NE inside the lambda returns from
    // the lambda only; the EXPECT_FALSE after it then fails as well.
    bool step7 = true;
    channel->GetTask()->RunAndWait([&] {
        auto* io = dynamic_cast<SiemensS7IOSerialStep7*>(channel->GetActiveChannelTask()->GetIOHandler());
        ASSERT_NE(io, nullptr);
        step7 = io->IsStep7Transport();
        EXPECT_TRUE(io->IsConnectedToMPIAdapter());
    });
    EXPECT_FALSE(step7);

    // Stopped by hand while the adapter is still running, as the disconnect goes out during the
    // stop and needs its answer.
    rig.Stop();
    EXPECT_TRUE(adapter.WaitForRequest("01 04 02"))
        << "requests: " << adapter.Requests().size();
}

// A PPI channel polls its S7-200 through the PROFIBUS master: each request is
// destination, source, 0C and the PDU in a variable frame; the PLC's answers
// bring it on line with its model.
TEST(SiemensS7SerialChannel, PPIPollOverAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: the PPI responder needs a pty pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;

    // The PLC's first two requests (PDU references 1 and 2): the PDU-size
    // negotiation and the S7-200 model read, as this plug-in builds them;
    // the frame count bit and the check sum vary.
    PDUProtocolParameters parameters = Parameters(PDUProtocolParameters::ProtocolPPI);
    parameters.m_PPI.m_SourceAddress = 0;
    auto const request = [&](CChannelTrans& transaction) {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        MessageHintsSend hints;
        transaction.BuildRequestFrame(0, frame, hints);
        std::string hex = Hex({0x68, static_cast<uint8_t>(frame.GetLength()), static_cast<uint8_t>(frame.GetLength()),
                               0x68, 0x02, 0x00});
        Bytes sent;
        for (unsigned int i = 3; i < frame.GetLength(); ++i)
            sent.push_back(frame.GetByte(i));
        return hex + " ?? " + Hex(sent) + " ?? 16";
    };
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransNegotiatePDUSize negotiate(host, {}, parameters, allocator);
    SiemensS7TransPollPLC poll(host, {}, parameters, allocator, SiemensS7TransPollPLC::PollAutomatic);
    // The order counts: both transactions draw from one allocator, so the negotiation gets PDU
    // reference 1 and the poll 2, the references the two answers below carry.
    std::string const negotiateRequest = request(negotiate);
    std::string const pollRequest = request(poll);
    // Addresses are the other way round from the request, to station 0 from station 2. The sum
    // covers address, function code and PDU but not the four start bytes, and keeps the low byte
    // only: the negotiation answer adds up to 22A hex and sends 2A.
    auto const answer = [](Bytes const& pdu) {
        Bytes body = Cat({0x00, 0x02, 0x08}, pdu);
        uint8_t sum = 0;
        for (uint8_t byte : body)
            sum = static_cast<uint8_t>(sum + byte);
        Bytes frame = {0x68, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size()), 0x68};
        frame = Cat(frame, body);
        frame.push_back(sum);
        frame.push_back(0x16);
        return Hex(frame);
    };
    // The model field is 20 bytes, announced as A0 hex = 160 bits and padded with blanks; the name
    // read back further down has no trailing blanks.
    Bytes model(20, ' ');
    char const* const name = "CPU 224 REL 02.01";
    std::copy(name, name + std::strlen(name), model.begin());
    ZVTestScriptedResponder plcPeer(
        {{negotiateRequest, answer(AckPDU(1, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}))},
         {pollRequest, answer(AckPDU(2, {0x04, 0x01}, Cat({0xFF, 0x04, 0x00, 0xA0}, model)))}},
        ZVReplayTransport::Pty, pty.PathB());
    if (!plcPeer.Started())
        GTEST_SKIP() << plcPeer.Error();

    S7SerialRig rig;
    auto* channel = rig.Add<SiemensS7TagChannelSerialPPI>(
        MetadataSiemensS7ChannelSerialPPI(),
        {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)}, {"HostAddress", CValue(0LL, ET_USINT)}}, "PPI");
    // Address 2 is the station the expected frames are addressed to, and the Channel property
    // finds the channel by the name it was added under.
    auto* plc = rig.Add<SiemensS7TagPLCSerial>(
        MetadataSiemensS7PLCSerial(),
        {{"Channel", CValue("PPI", ET_WSTRING)}, {"Address", CValue(2LL, ET_USINT)},
         {"ScanInterval", CValue(0LL, ET_TIME)}},
        "PLC");
    rig.Start();
    ASSERT_TRUE(plcPeer.WaitForRequests(2, 30000)) << plcPeer.Describe();
    EXPECT_TRUE(plcPeer.Unexpected().empty()) << plcPeer.Describe();
    // Seeing both requests only proves they were sent; the PLC goes on line when the task has
    // handled the answers, hence a second wait.
    ASSERT_TRUE(S7SerialRig::WaitOnTask(*channel, [&] { return plc->IsDeviceOnline(); }))
        << plc->GetDeviceStateText() << "\n" << plcPeer.Describe();
    EXPECT_EQ(plc->GetConnectedModelName(), "CPU 224 REL 02.01");
    // The length granted in the negotiation answer, 00 F0.
    EXPECT_EQ(plc->GetMaximumPDULength(), 240);
    int64_t delay = 0;
    channel->GetTask()->RunAndWait(
        [&] { delay = channel->GetActiveChannelTask()->GetTransactionQueue().GetInterTransactionDelay(); });
    EXPECT_EQ(delay, 5);
}

} // namespace ZV_TEST_FILE_ID
