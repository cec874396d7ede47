/*
 * Drives Modbus channels end to end: a rig builds a channel from stored properties, queues
 * register reads on its task, and a scripted peer compares each request byte for byte before it
 * answers. The TCP test checks the framing and then that a configuration change leaves the live
 * connection alone. The serial test works over a pty pair and compares the delay held by the
 * transaction queue with the line time the IO handler computes. State owned by the channel's task
 * is read by running a lambda on that task, and completed transactions are collected by the rig's
 * host. The last test needs no running channel and looks at property enumeration alone.
 */
#include "BaseTagChannel.h"
#include "ChannelIOSerial.h"
#include "ChannelTaskActive.h"
#include "ChannelTransactionQueue.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DriverModbus.h"
#include "FakeChannel.h"
#include "MetadataTagType.h"
#include "ModbusChannelIOSerial.h"
#include "ModbusTagChannel.h"
#include "ModbusTransReadMultipleRegisters.h"
#include "ModbusTransactionRunner.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagPropertyEnumeration.h"
#include "TaskQueueReq.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace modbus_test;

namespace {

// Modbus channels of the plug-in's own instance, made as the tag database
// makes them; the tasks run on the system clock.
struct ChannelRig : ZVTestPluginChannelRig<ModbusTagChannel> {
    ChannelRig() : ZVTestPluginChannelRig(ModbusDriver()) {}

    // Reads count holding registers from 40001 of unit 1 through the channel.
    void Read(ModbusTagChannel& channel, unsigned int count)
    {
        // The channel's own protocol goes in as the framing variant, so a request is built the way
        // the channel frames it at that moment. A test that changes the configuration therefore
        // sees in the next read whether the variant moved with it.
        DataAddressRegsModbus address;
        ParseModbusAddress("40001", address);
        channel.AddTransactionToChannelTaskTransactionQueue(
            new ModbusTransReadMultipleRegisters(host, {41, 1}, channel.GetProtocol(), 1, address, count), 4);
    }
    static ChannelIO* IOOf(ModbusTagChannel& channel)
    {
        // The handler belongs to the channel's task, so it is fetched there. The local captured by
        // reference stays valid because the call waits for the lambda to finish.
        ChannelIO* io = nullptr;
        channel.GetTask()->RunAndWait([&] { io = channel.GetActiveChannelTask()->GetIOHandler(); });
        return io;
    }
    static int64_t DelayOf(ModbusTagChannel& channel)
    {
        // No test expects -1, so a lambda that did not run shows up as a failed comparison, not as
        // a plausible delay of 0.
        int64_t delay = -1;
        channel.GetTask()->RunAndWait(
            [&] { delay = channel.GetActiveChannelTask()->GetTransactionQueue().GetInterTransactionDelay(); });
        return delay;
    }
};

} // namespace

// Both TCP variants frame with the MBAP header; RTU over TCP adds its CRC
// inside it, and its devices learn variant 1. A running channel keeps its
// connection through a configuration change.
TEST(ModbusChannel, TcpVariantsFrameWithMbap)
{
    // Both rows ask unit 1 for two registers from address 0 and get 4 data bytes, the words 7 and
    // 8. Row 1 differs by the CRC alone, which sits inside the MBAP header's payload.
    struct Row {
        unsigned char m_Protocol;
        std::vector<unsigned char> m_Adu;
        std::vector<unsigned char> m_ReplyAdu;
    } const rows[] = {
        {0, {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, {0x01, 0x03, 0x04, 0x00, 0x07, 0x00, 0x08}},
        {1, WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}), WithCrc({0x01, 0x03, 0x04, 0x00, 0x07, 0x00, 0x08})},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.m_Protocol));
        // The master numbers its requests from 1; a reply carries its number.
        ZVTestScriptedResponder peer({{Hex(Mbap(row.m_Adu, 1)), Hex(Mbap(row.m_ReplyAdu, 1))},
                                      {Hex(Mbap(row.m_Adu, 2)), Hex(Mbap(row.m_ReplyAdu, 2))}},
                                     ZVReplayTransport::Tcp);
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        ChannelRig rig;
        ModbusTagChannel* channel =
            rig.Add(MetadataModbusChannelTCP(), 378,
                    {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                     {"Port", CValue(std::to_string(peer.Port()).c_str(), ET_WSTRING)},
                     {"Protocol", CValue(row.m_Protocol)}});
        EXPECT_EQ(channel->GetProtocol(), row.m_Protocol);
        rig.Start();
        std::vector<uint16_t> words;
        // The handler is set before the read is queued so that no completion is missed. It copies
        // the words out while the transaction is at hand; the cast holds because this rig queues
        // register reads only.
        rig.host.SetOnComplete([&](CChannelTrans& transaction) {
            words = static_cast<ModbusTransReadMultipleRegisters&>(transaction).GetWords();
        });
        rig.Read(*channel, 2);
        // Asserted, not merely expected: the next line indexes the first completed transaction and
        // must not run without one.
        ASSERT_TRUE(rig.host.WaitForCompleted(1));
        EXPECT_EQ(rig.host.GetCompleted()[0].m_Code, 0) << rig.host.GetCompleted()[0].m_Text;
        EXPECT_EQ(words, (std::vector<uint16_t>{7, 8}));
        EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();

        // Kept for the comparison after the change: a channel that rebuilt its connection handler
        // would normally show a different pointer.
        ChannelIO* const io = ChannelRig::IOOf(*channel);
        {
            // The change is made under the configuration write lock. The enclosing block ends the
            // lock before the channel's task is asked for its handler again.
            CConfigurationWriteLock write(rig.collection.GetConfigurationLock());
            // Host, port and protocol all change: 1 - 0 gives 1 and 1 - 1 gives 0. The scripted
            // peer does not listen at the new address, so a channel that reconnected could not
            // complete the second read.
            channel->ChangeConfiguration(
                TagConfigChangeClientEdit,
                BuildTagConfiguration(MetadataTagMemoryLayout(378, MetadataModbusChannelTCP()), 1,
                                      {{"Host", CValue("127.0.0.2", ET_WSTRING)},
                                       {"Port", CValue("1", ET_WSTRING)},
                                       {"Protocol", CValue(static_cast<unsigned char>(1 - row.m_Protocol))}}));
        }
        EXPECT_EQ(ChannelRig::IOOf(*channel), io);
        EXPECT_EQ(channel->GetProtocol(), row.m_Protocol);
        // This read must go out as request number 2 in the old framing to match the second
        // scripted exchange, which also shows that the numbering went on across the change.
        rig.Read(*channel, 2);
        ASSERT_TRUE(rig.host.WaitForCompleted(2));
        EXPECT_EQ(rig.host.GetCompleted()[1].m_Code, 0) << rig.host.GetCompleted()[1].m_Text;
    }
}

// RTU keeps a silent interval of at least 5 ms and at least the time of
// "TransmitDelay" characters (4 before version 334); ASCII keeps none.
TEST(ModbusChannel, SerialSilentIntervalFollowsTheMode)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    struct Row {
        char const* m_What;
        unsigned int m_Version;
        unsigned char m_Protocol;
        unsigned short m_TransmitDelay;
        bool m_LongerThanMinimum;
    } const rows[] = {
        {"RTU stored at 333", 333, 0, 40, false},
        {"RTU, 40 characters", 378, 0, 40, true},
        {"ASCII", 378, 1, 40, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        // Declared before the pty pair, so the directory is destroyed after the pair that was
        // started in it.
        ZVTestTempDir dir;
        ZVTestPtyPair pty;
        std::string error;
        ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
        bool const ascii = row.m_Protocol == 1;
        std::vector<unsigned char> const reply = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});
        std::string replyHex = Hex(reply);
        std::string requestHex = Hex(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
        // The LRC is the two's complement of the byte sum. The request sums to 01+03+00+00+00+01 =
        // 05, giving FB; the reply sums to 01+03+02+00+07 = 0D, giving F3.
        if (ascii) {
            // ":" hex digits, LRC, CR LF.
            requestHex = Hex({':', '0', '1', '0', '3', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'B', '\r', '\n'});
            replyHex = Hex({':', '0', '1', '0', '3', '0', '2', '0', '0', '0', '7', 'F', '3', '\r', '\n'});
        }
        ZVTestScriptedResponder peer({{requestHex, replyHex}}, ZVReplayTransport::Pty, pty.PathB());
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();

        ChannelRig rig;
        std::map<std::string, CValue> values{{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
                                             {"Mode", CValue("Baud=9600 Parity=E Data=8 Stop=1", ET_WSTRING)},
                                             {"Protocol", CValue(row.m_Protocol)}};
        // The row stored at 333 leaves the property out, so its 40 is unused and the channel must
        // come up with 4 characters.
        if (row.m_Version >= 334)
            values.emplace("TransmitDelay", CValue(row.m_TransmitDelay));
        ModbusTagChannel* channel = rig.Add(MetadataModbusChannelSerial(), row.m_Version, values);
        // A serial channel reports 2 for RTU and ASCII alike. The stored "Protocol" value shows in
        // the handler's IsASCII() instead, which is checked below.
        EXPECT_EQ(channel->GetProtocol(), 2);
        rig.Start();
        rig.Read(*channel, 1);
        ASSERT_TRUE(rig.host.WaitForCompleted(1));
        EXPECT_EQ(rig.host.GetCompleted()[0].m_Code, 0) << rig.host.GetCompleted()[0].m_Text << peer.Describe();

        auto* io = dynamic_cast<ModbusChannelIOSerial*>(ChannelRig::IOOf(*channel));
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->IsASCII(), ascii);
        unsigned short const characters = row.m_Version >= 334 ? row.m_TransmitDelay : 4;
        EXPECT_EQ(io->GetTransmitDelay(), characters);
        // With a start bit, 8 data bits, parity and a stop bit, a character is 11 bits. At 9600
        // baud 40 characters take about 45.8 ms, truncated to 45, so a delay of 46 is due; 4
        // characters take about 4.6 ms and fall under the 5 ms minimum.
        unsigned int transmission = 0;
        channel->GetTask()->RunAndWait([&] { transmission = io->GetSerialTransmissionTimeMS(characters); });
        int64_t const delay = ChannelRig::DelayOf(*channel);
        if (ascii)
            EXPECT_EQ(delay, 0);
        else if (row.m_LongerThanMinimum)
            EXPECT_EQ(delay, transmission + 1) << "more than 5 ms, the truncated line time rounded up";
        else
            EXPECT_EQ(delay, 5) << transmission << " ms for " << characters << " characters";
        // Guards the row itself: with a line time of 5 ms or less it would no longer tell the
        // character rule from the minimum.
        if (row.m_LongerThanMinimum)
            EXPECT_GT(transmission, 5u);
    }
}

// A serial channel offers the host's serial ports for "Port"; a TCP channel
// leaves the request to the tag base.
TEST(ModbusChannel, PortEnumeration)
{
    ChannelRig rig;
    // The configured port has to come first in the list, which lets a user keep a port even when
    // the host does not list it at the moment.
    ModbusTagChannel* serial = rig.Add(MetadataModbusChannelSerial(), 378,
                                       {{"Port", CValue("/dev/ttyGone7", ET_WSTRING)}});
    CClientAccessContext const context("Engineer", CSecuritySettingsAccessRights::Refresh);
    // The request is created with new and given up through Release(), not delete, after its
    // enumeration has been read.
    auto* request = new TaskQueueReqTagGetPropertyEnum(context, "Line", 40, "Port", CValue("", ET_WSTRING), 0,
                                                       nullptr, {});
    EXPECT_TRUE(serial->GetPropertyEnum(request));
    ASSERT_FALSE(request->GetEnumeration().GetEnumValues().empty());
    EXPECT_EQ(request->GetEnumeration().GetEnumValues().front().m_ValueText, "/dev/ttyGone7");
    request->Release();

    ChannelRig tcpRig;
    ModbusTagChannel* tcp = tcpRig.Add(MetadataModbusChannelTCP(), 378, {{"Host", CValue("h", ET_WSTRING)}});
    request = new TaskQueueReqTagGetPropertyEnum(context, "Line", 40, "Port", CValue("", ET_WSTRING), 0, nullptr, {});
    // The result is left unchecked; what counts is that no serial ports were added to the
    // enumeration of a TCP channel.
    tcp->GetPropertyEnum(request);
    EXPECT_TRUE(request->GetEnumeration().GetEnumValues().empty());
    request->Release();
}

} // namespace ZV_TEST_FILE_ID
