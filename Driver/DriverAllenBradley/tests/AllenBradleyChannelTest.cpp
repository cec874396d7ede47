/*
 * Tests the serial channel from its configuration up to whole transactions on a line. ChannelRig
 * adds channels to the plug-in and reads their link object and time-out through jobs on the
 * channel's own task. The first three tests have no peer: they compare what the channel made of
 * its configuration with a table, before and after a change, and look at its port list. The last
 * two join the channel to a peer over a pty pair and are skipped without socat. There the order
 * matters: peer, channel, start, completion handler, then the transactions, whose results are read
 * once the host has counted them as completed.
 */
#include "AllenBradleyChannelIO.h"
#include "AllenBradleyTagChannelSerial.h"
#include "AllenBradleyTransFileRead.h"
#include "AllenBradleyTransFileWrite.h"
#include "AllenBradleyTransFileWriteBit.h"
#include "AllenBradleyTransPoll.h"
#include "AllenBradleyDF1SlavePLC.h"
#include "AllenBradleyTransactionRunner.h"
#include "ChannelTaskActive.h"
#include "ClientAccessContext.h"
#include "CommProtocolDF1HalfDuplexSlave.h"
#include "ConfigurationLock.h"
#include "DriverAllenBradley.h"
#include "FdPort.h"
#include "IORxFrame.h"
#include "MessageDecoderDF1.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagPropertyEnumeration.h"
#include "TaskQueueReq.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTsharkProtocols.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;

namespace {

// Serial channels of the plug-in's own instance, made as the tag database
// makes them (a reply time-out of 1 s unless values set it); the tasks run
// on the system clock.
struct ChannelRig : ZVTestPluginChannelRig<CAllenBradleyTagChannelSerial> {
    ChannelRig() : ZVTestPluginChannelRig(AllenBradleyDriver()) {}

    // Builds a configuration without adding a channel, for handing a changed one to a channel that
    // already exists.
    static TagConfiguration Configuration(unsigned int version, std::map<std::string, CValue> values)
    {
        // emplace leaves a key alone that is already in the map, so a time-out or delay given by
        // the caller wins over these defaults.
        values.emplace("ReplyTimeout", Milliseconds(1000));
        values.emplace("ReconnectDelay", Milliseconds(50));
        return BuildTagConfiguration(MetadataTagMemoryLayout(version, MetadataAllenBradleySerialChannel()), 1,
                                     values);
    }
    CAllenBradleyTagChannelSerial* Add(unsigned int version, std::map<std::string, CValue> values)
    {
        values.emplace("ReplyTimeout", Milliseconds(1000));
        return ZVTestPluginChannelRig::Add(MetadataAllenBradleySerialChannel(), version, std::move(values));
    }
    // The job runs on the channel's task and the caller waits for it, so the captured local is
    // still there when it is written. The tests use the pointer only to look at its type or
    // identity.
    static ChannelIO* IOOf(CAllenBradleyTagChannel& channel)
    {
        ChannelIO* io = nullptr;
        channel.GetTask()->RunAndWait([&] { io = channel.GetActiveChannelTask()->GetIOHandler(); });
        return io;
    }
    // Reads the time-out of the active channel task, in milliseconds. This is the transaction
    // time-out, which on half duplex differs from the ReplyTimeout in the configuration.
    static int64_t ReplyTimeoutOf(CAllenBradleyTagChannel& channel)
    {
        int64_t timeout = 0;
        channel.GetTask()->RunAndWait([&] { timeout = channel.GetActiveChannelTask()->GetSettings().m_ReplyTimeoutMS; });
        return timeout;
    }
};

} // namespace

// The link follows Protocol: half duplex makes the master with the
// channel's reply time-out and waits four of them for a transaction, full
// duplex waits one.
TEST(AllenBradleyChannel, LinkFromTheConfiguration)
{
    struct Row {
        char const* m_What;
        unsigned int m_Version;
        unsigned char m_Protocol;
        bool m_bHalfDuplex;
        int64_t m_ReplyTimeout;
        uint32_t m_LinkKind;
        uint32_t m_Tries;
    };
    // ChannelRig sets a ReplyTimeout of 1000 ms, so half duplex must show 4 x 1000 = 4000. The
    // last row stores Protocol 1 with layout version 307 and still gets full duplex: the value
    // counts only in a layout that has the choice.
    Row const rows[] = {
        {"full duplex", 378, 0, false, 1000, 0, 2},
        {"half duplex", 378, 1, true, 4000, 1, 1},
        {"stored before the protocol could be chosen", 307, 1, false, 1000, 0, 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        ChannelRig rig;
        CAllenBradleyTagChannelSerial* channel =
            rig.Add(row.m_Version, {{"Port", CValue("/dev/ttyGone7", ET_WSTRING)},
                                    {"SourceNode", CValue(static_cast<unsigned char>(9))},
                                    {"Protocol", CValue(row.m_Protocol)}});
        EXPECT_EQ(channel->IsHalfDuplex(), row.m_bHalfDuplex);
        ChannelIO* io = ChannelRig::IOOf(*channel);
        // Both casts are checked, so a null handler fails too: it would pass one of the two lines
        // but not the other.
        EXPECT_EQ(dynamic_cast<CAllenBradleyChannelIOHalfDuplex*>(io) != nullptr, row.m_bHalfDuplex);
        EXPECT_EQ(dynamic_cast<CAllenBradleyChannelIOFullDuplex*>(io) != nullptr, !row.m_bHalfDuplex);
        EXPECT_EQ(ChannelRig::ReplyTimeoutOf(*channel), row.m_ReplyTimeout);
        AllenBradleyChannelParameters parameters;
        channel->GetChannelProtocolParameters(parameters);
        EXPECT_EQ(parameters.m_LinkKind, row.m_LinkKind);
        EXPECT_EQ(parameters.m_Tries, row.m_Tries);
        // The source node reaches the protocol parameters on both kinds of link.
        EXPECT_EQ(parameters.m_SourceNode, 9);
    }
}

// A running channel keeps its link until it is restarted, and a polled link
// its longer transaction time-out.
TEST(AllenBradleyChannel, ProtocolChangeWaitsForARestart)
{
    // Runs the change in both directions, as the new configuration takes 1 - protocol: 0 is
    // changed to 1, and 1 to 0.
    for (unsigned char protocol : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(protocol));
        ChannelRig rig;
        CAllenBradleyTagChannelSerial* channel =
            rig.Add(378, {{"Port", CValue("/dev/ttyGone7", ET_WSTRING)}, {"Protocol", CValue(protocol)}});
        rig.Start();
        ChannelIO* const io = ChannelRig::IOOf(*channel);
        {
            // The configuration lock is held for the change alone. The block ends before the
            // checks below give the channel's task a job and wait for it.
            CConfigurationWriteLock write(rig.collection.GetConfigurationLock());
            channel->ChangeConfiguration(
                TagConfigChangeClientEdit,
                ChannelRig::Configuration(378, {{"Port", CValue("/dev/ttyGone8", ET_WSTRING)},
                                                {"Protocol", CValue(static_cast<unsigned char>(1 - protocol))}}));
        }
        // The same pointer as before the change shows that the link object was not replaced.
        EXPECT_EQ(ChannelRig::IOOf(*channel), io);
        EXPECT_EQ(channel->IsHalfDuplex(), protocol == 1);
        EXPECT_EQ(ChannelRig::ReplyTimeoutOf(*channel), protocol == 1 ? 4000 : 1000);
        AllenBradleyChannelParameters parameters;
        channel->GetChannelProtocolParameters(parameters);
        // The link kinds 0 and 1 have the same numbers as the Protocol values, so the old protocol
        // can be compared directly.
        EXPECT_EQ(parameters.m_LinkKind, protocol);
    }
}

// The port the channel is configured with has to come first in the list of choices offered for its
// Port property.
TEST(AllenBradleyChannel, PortEnumeration)
{
    ChannelRig rig;
    CAllenBradleyTagChannelSerial* serial = rig.Add(378, {{"Port", CValue("/dev/ttyGone7", ET_WSTRING)}});
    CClientAccessContext const context("Engineer", CSecuritySettingsAccessRights::Refresh);
    auto* request =
        new TaskQueueReqTagGetPropertyEnum(context, "Line", 40, "Port", CValue("", ET_WSTRING), 0, nullptr, {});
    EXPECT_TRUE(serial->GetPropertyEnum(request));
    // Stops the test on an empty list, as front() below needs at least one value.
    ASSERT_FALSE(request->GetEnumeration().GetEnumValues().empty());
    EXPECT_EQ(request->GetEnumeration().GetEnumValues().front().m_ValueText, "/dev/ttyGone7");
    // The enumeration lives in the request, so the request is released only after the last look at
    // it.
    request->Release();
}

// A word read over DF1 full duplex on a pty pair, against a scripted
// responder: the request is acknowledged, the PLC's reply follows and is
// acknowledged in turn.
TEST(AllenBradleyChannel, FullDuplexReadOverAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    // Command 0F, TNS 1, function A2 and a byte count of 4 for the two words asked for below,
    // starting at N7:0.
    std::string const request = Df1Frame({0x01, 0x00, 0x0F, 0x00, 0x01, 0x00, 0xA2, 0x04, 0x07, 0x89, 0x00, 0x00});
    // Acknowledgement first, then the reply: the two node bytes change places, the command gets
    // bit 40h (0F becomes 4F) and the TNS is repeated. Words travel low byte first, so 34 12 78 56
    // is read as 1234h, 5678h.
    std::string const reply = "10 06 " + Df1Frame({0x00, 0x01, 0x4F, 0x00, 0x01, 0x00, 0x34, 0x12, 0x78, 0x56});
    // The second row takes the channel's acknowledgement of the reply. It needs a row of its own,
    // or it would count as unexpected, and it gets no answer.
    ZVTestScriptedResponder peer({{request, reply}, {"10 06", "", false, 0, ZVReplayAction::NoReply}},
                                 ZVReplayTransport::Pty, pty.PathB());
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();

    // Declared before the rig: a transaction failed at its stop reports
    // here too.
    std::vector<uint16_t> words;
    ChannelRig rig;
    CAllenBradleyTagChannelSerial* channel = rig.Add(
        378, {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)}, {"ErrorCheck", CValue(static_cast<unsigned char>(1))}});
    rig.Start();
    // Set before the transaction is queued, so its completion cannot be missed. The words are
    // copied out here, while the transaction is at hand.
    rig.host.SetOnComplete([&](CChannelTrans& transaction) {
        words = static_cast<AllenBradleyTransFileRead&>(transaction).GetWords();
    });
    // The parameters start from the common DF1 set, and the channel then puts in its own, as it
    // did for the table in the first test.
    AllenBradleyProtocolParameters parameters = Df1Parameters();
    channel->GetChannelProtocolParameters(parameters);
    channel->AddTransactionToChannelTaskTransactionQueue(
        new AllenBradleyTransFileRead(rig.host, {41, 1}, parameters, *channel, Address("N7:0"), 2), 4);
    // Must hold before GetCompleted()[0] is used below.
    ASSERT_TRUE(rig.host.WaitForCompleted(1));
    EXPECT_EQ(rig.host.GetCompleted()[0].m_Code, 0) << rig.host.GetCompleted()[0].m_Text << peer.Describe();
    EXPECT_EQ(words, (std::vector<uint16_t>{0x1234, 0x5678}));
    // Two requests: the read and the acknowledgement of its reply. The second may reach the
    // responder after the transaction has completed, hence the wait before the check for
    // unexpected bytes.
    ASSERT_TRUE(peer.WaitForRequests(2, 30000)) << peer.Describe();
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
    // No dissector reads DF1 to check these bytes independently: the
    // responder's table is the check.
    std::string const missing = ZVTsharkProtocolMissing("df1");
    if (!missing.empty())
        RecordProperty("dissector", missing);
}

// Poll, read, write and bit write over DF1 half duplex on a pty pair: the
// channel's master polls station 1, which its device added.
TEST(AllenBradleyChannel, HalfDuplexTransactionsOverAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    DF1SlavePLC plc(pty.PathB());
    ASSERT_TRUE(plc.IsOpen());

    // Declared before the rig so that it outlives it: the completion handler writes to it.
    std::vector<uint16_t> words;
    ChannelRig rig;
    CAllenBradleyTagChannelSerial* channel =
        rig.Add(378, {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
                      {"Protocol", CValue(static_cast<unsigned char>(1))},
                      {"TransmitDelay", ChannelRig::Milliseconds(0)}});
    rig.Start();
    // Runs on the channel's task and waits, so the station is known before the first transaction
    // is queued. Station 1 is also the one DF1SlavePLC takes by default.
    channel->GetTask()->RunAndWait([&] { channel->AddSlave(1); });
    // Four kinds of transaction end in this handler and only the file read has words to keep,
    // hence the checked cast.
    rig.host.SetOnComplete([&](CChannelTrans& transaction) {
        if (auto* read = dynamic_cast<AllenBradleyTransFileRead*>(&transaction))
            words = read->GetWords();
    });
    AllenBradleyProtocolParameters parameters = Df1Parameters();
    channel->GetChannelProtocolParameters(parameters);
    uint16_t const data[] = {7, 8};
    channel->AddTransactionToChannelTaskTransactionQueue(
        new AllenBradleyTransPollPCCC(rig.host, {41, 1}, parameters, *channel, nullptr), 4);
    channel->AddTransactionToChannelTaskTransactionQueue(
        new AllenBradleyTransFileRead(rig.host, {41, 1}, parameters, *channel, Address("N7:0"), 2), 4);
    channel->AddTransactionToChannelTaskTransactionQueue(
        new AllenBradleyTransFileWrite(rig.host, {41, 1}, parameters, *channel, Address("N7:5"), 2, data), 4);
    channel->AddTransactionToChannelTaskTransactionQueue(
        new AllenBradleyTransFileWriteBit(rig.host, {41, 1}, parameters, *channel, Address("B3:0/5"), true), 4);
    // The result is kept rather than asserted at once, so that the report can be put together
    // first.
    bool const completed = rig.host.WaitForCompleted(4);
    // What went through, should the four not complete.
    std::string report;
    for (CFakeTransactionHost::Completed const& done : rig.host.GetCompleted())
        report += done.m_Name + ": " + std::to_string(done.m_Code) + " " + done.m_Text + "; ";
    for (std::string const& request : plc.Requests())
        report += "[" + request + "]";
    ASSERT_TRUE(completed) << report;
    for (CFakeTransactionHost::Completed const& completed : rig.host.GetCompleted())
        EXPECT_EQ(completed.m_Code, 0) << completed.m_Name << ": " << completed.m_Text;
    // The PLC fills a typed read with the bytes 1, 2, 3, 4. Low byte first, they make the words
    // 0201h and 0403h.
    EXPECT_EQ(words, (std::vector<uint16_t>{0x0201, 0x0403}));
    // Command and function of the poll, read, write and bit write. Comparing the whole list also
    // fixes their order and shows that none was taken twice by the PLC.
    EXPECT_EQ(plc.Requests(), (std::vector<std::string>{"06 03", "0F A2", "0F AA", "0F AB"}));
}

} // namespace ZV_TEST_FILE_ID
