// The PLC device on a channel the test plays: its poll decides the state
// (identity, PLC family, gateway, route path), the data source reads and
// writes Allen-Bradley strings, the register block keeps away from a bad
// address; and the string codec as a table.
#include "AllenBradleyLogixControllerModel.h"
#include "AllenBradleyModelIdentity.h"
#include "AllenBradleyTagChannel.h"
#include "AllenBradleyTagChannelTCP.h"
#include "AllenBradleyTagPLC.h"
#include "AllenBradleyTagRegisterBlock.h"
#include "AllenBradleyTagTypes.h"
#include "AllenBradleyTransactionRunner.h"
#include "ClientAccessContext.h"
#include "DeviceRig.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;
using driver_kit_testing::RecordingCallback;

// A channel of the link kind whose stations may be polled or not.
class TestChannel : public CAllenBradleyTagChannel {
public:
    TestChannel(TagCreationContext& context, uint32_t linkKind) : CAllenBradleyTagChannel(context)
    {
        m_Parameters.m_LinkKind = linkKind;
        m_Parameters.m_Tries = 1;
    }
    MetadataTagType const& GetMetadataTagType() const override { return MetadataAllenBradleyChannel(); }
    // Hands out the stored parameters as they are, so the link kind given to the constructor
    // decides how the device talks.
    void GetChannelProtocolParameters(AllenBradleyChannelParameters& parameters) const override
    {
        parameters = m_Parameters;
    }
    // One answer for all stations, whatever the number asked for.
    bool CanPollSlave(uint8_t) override { return m_bCanPoll; }

    AllenBradleyChannelParameters m_Parameters;
    bool m_bCanPoll = true;
};

// Lets the rig put the device on its own task and reach the grouped data source. GetGroupedSource
// dereferences the pointer unchecked, so the device must have a data source by then.
class TestPLC : public CAllenBradleyTagPLC {
public:
    using CAllenBradleyTagPLC::CAllenBradleyTagPLC;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
    IODataSourceGroupedRegisters& GetGroupedSource() { return *GetDeviceIODataSource(); }
};

// The defaults describe a plain PLC on a full-duplex DF1 line, without a route and free to be
// polled; a test changes only what it is about.
struct DeviceOptions {
    uint32_t m_LinkKind = ABLinkDF1FullDuplex;
    unsigned char m_PLCType = 0;
    std::string m_RoutePath;
    bool m_bCanPoll = true;
};

// "Plant.PLC" (node 1) on "Plant.Channel", on a running task with a clock
// the test moves; requests go to a bare queue that records them, and the
// test answers the request under way.
struct PLCRig : QueueRig {
    // Members are destroyed in reverse order: the points go before the device they attach to, and
    // the device before its channel.
    std::unique_ptr<TestChannel> channel;
    std::unique_ptr<TestPLC> device;
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    explicit PLCRig(DeviceOptions const& options = {})
    {
        TagCreationContext channelContext{collection, MetadataAllenBradleyChannel(), "Plant.Channel"};
        channelContext.m_Identification = {1, 2};
        channel = std::make_unique<TestChannel>(channelContext, options.m_LinkKind);
        channel->m_bCanPoll = options.m_bCanPoll;
        TagCreationContext context{collection, MetadataAllenBradleyDevice(), "Plant.PLC"};
        context.m_Identification = {1, 1};
        device = std::make_unique<TestPLC>(context);
        // The device gets its task and its queue before the task starts and before the
        // configuration arrives, so whatever these set off finds both in place.
        device->UseTask(task);
        device->SetTransactionQueue(queue.get(), &host);
        // Closes the loop: a transaction that ends in the queue is reported to the host, which
        // passes it to the device, where the poll's next step or the state is decided.
        host.SetOnComplete([this](CChannelTrans& transaction) { device->OnTransactionComplete(&transaction); });
        task.Start();
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(AllenBradleyTagTypes::PLCTypeVersion, MetadataAllenBradleyDevice()), 0,
                                  {{"DestinationNode", CValue(static_cast<unsigned char>(1))},
                                   {"PLCType", CValue(options.m_PLCType)},
                                   {"RoutePath", CValue(options.m_RoutePath.c_str(), ET_WSTRING)}});
        // Configured first and attached second, both in one job on the device's task.
        OnTask([&] {
            device->ChangeConfiguration(TagConfigChangeClientEdit, configuration);
            device->AttachToParent("Plant.Channel", channel.get());
        });
    }
    ~PLCRig()
    {
        // The points are released on the task while the device still exists. Only then is the task
        // stopped, as no job could run after that.
        OnTask([this] { points.clear(); });
        Stop();
    }

    // Answers the request under way; a DF1 reply takes its TNS.
    void Answer(Bytes reply, bool echoTNS = true)
    {
        OnTask([&] {
            std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
            // In a DF1 message bytes 4 and 5 hold the TNS. Copying them from the last request
            // makes the reply match it, whatever number it was given. EtherNet/IP replies must
            // pass echoTNS as false, since these two bytes mean something else there and would be
            // spoilt.
            if (echoTNS && !sent.empty() && sent.back().m_Bytes.size() >= 6 && reply.size() >= 6) {
                reply[4] = sent.back().m_Bytes[4];
                reply[5] = sent.back().m_Bytes[5];
            }
            IORxFrameByteArray frame(reply.data(), static_cast<unsigned int>(reply.size()));
            MessageHintsReceive hints(0);
            queue->ProcessSolicitedReply(hints, frame);
        });
    }
    // Starts the check with no client request behind it. The job returns once the poll is begun;
    // the replies come from Answer.
    void StartPoll()
    {
        OnTask([this] { device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    }
    // Returns the requests recorded since the last call, as hex text. m_Taken counts those already
    // handed out: with one taken and two recorded, only the second comes back. Lowering m_Taken by
    // one makes the last request appear again.
    std::vector<std::string> TakeSent()
    {
        // An empty job: when it has run, the jobs queued before it have run too, and what they
        // sent is recorded.
        OnTask([] {});
        std::vector<std::string> sent;
        for (CFakeQueueHost::Sent const& request : link.GetSent())
            sent.push_back(Hex(request.m_Bytes));
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(m_Taken));
        m_Taken += sent.size();
        return sent;
    }
};

// Diagnostic status data (after CMD, STS, TNS) naming a PCCC processor.
Bytes NamedStatus(std::string name, unsigned char version = 0x10)
{
    // The name is filled with blanks, or cut, to 11 characters. With the three bytes in front that
    // makes 14, and zeros fill the data up to 16.
    name.resize(11, ' ');
    // The version byte holds the series in its upper half and the revision in its lower half, both
    // counted from A: 10h gives Series B Rev A.
    Bytes bytes{0x00, 0x90, version};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.resize(16, 0);
    return bytes;
}

// A whole DF1 reply with the given STS. Its TNS need not be right, as Answer puts in the one of
// the request.
Bytes Df1Data(Bytes const& data, unsigned char sts = 0)
{
    return Df1Reply(sts, data).m_Bytes;
}

// A successful reply to the identity request: service 01 with the reply bit 80h. The product name
// follows the fixed part with its length in one byte, so it can have 255 characters at most.
Bytes CipIdentity(std::string const& name)
{
    Bytes data{0x81, 0, 0, 0, 1, 0, 0x0E, 0, 0x36, 0, 0x14, 0x0B, 0x60, 0x31, 1, 2, 3, 4};
    data.push_back(static_cast<unsigned char>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    return EipReply(data);
}

// The execute-PCCC reply around a PCCC reply packet {CMD, STS, TNS, data}.
Bytes ExecutePcccReply(Bytes const& packet)
{
    // CBh is service 4Bh with the reply bit. The seven bytes from 07 on are the same ones the
    // request carries in front of its PCCC packet.
    Bytes cip{0xCB, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0};
    cip.insert(cip.end(), packet.begin(), packet.end());
    return EipReply(cip);
}

// Each case plays one poll: a request goes out, the replies are fed in, and state, quality, text
// and model are compared. An identity that does not fit the configured type still leaves its model
// name; a refusal leaves none.
TEST(AllenBradleyDevice, PollDecidesTheState)
{
    struct Case {
        char const* m_What;
        DeviceOptions m_Options;
        std::vector<Bytes> m_Replies;
        int m_State;
        uint16_t m_Quality;
        // A text of "*" means that the state text is not compared.
        std::string m_Text;
        std::string m_Model;
    };
    DeviceOptions logix;
    logix.m_PLCType = 1;
    std::vector<Case> const cases = {
        {"an SLC", {}, {Df1Data(NamedStatus("5/04 CPU"))}, 15, 192, "*", "5/04 CPU Series B Rev A"},
        {"an SLC where a Logix PLC is configured", logix, {Df1Data(NamedStatus("5/04 CPU"))}, 5, 4,
         "The connected device does not match the configured PLCType", "5/04 CPU Series B Rev A"},
        {"the PLC refuses", {}, {Df1Data({}, 0x70)}, 5, 4, "Status Code 70h - Processor is in Program mode", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        PLCRig rig(c.m_Options);
        rig.StartPoll();
        // Node 1, source 0, command 06, STS 0, TNS 1 and function 03. The first poll is the same
        // for each row, also where a Logix PLC is configured on this DF1 link.
        EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"01 00 06 00 01 00 03"});
        for (Bytes const& reply : c.m_Replies)
            rig.Answer(reply);
        // Lets jobs that the reply has queued on the task finish before the state is read.
        rig.OnTask([] {});
        EXPECT_EQ(rig.device->GetDeviceState(), c.m_State);
        EXPECT_EQ(rig.device->GetDeviceQuality(), c.m_Quality);
        // Of the states in this table only 15 counts as on line.
        EXPECT_EQ(rig.device->IsDeviceOnline(), c.m_State == 15);
        if (c.m_Text != "*")
            EXPECT_EQ(rig.device->GetDeviceStateText(), c.m_Text);
        EXPECT_EQ(rig.device->GetConnectedModelName(), c.m_Model);
        // The check has to be over after a failure as well, or
        // BeginCommCheckTransactionIfNotAlreadyInProgress would not begin the next one.
        EXPECT_FALSE(rig.device->IsCommCheckInProgress());
    }
}

// An SLC's identity switches the device to typed logical addressing and its
// configuration file layout.
TEST(AllenBradleyDevice, IdentityGoesIntoTheParameters)
{
    PLCRig rig;
    rig.StartPoll();
    rig.Answer(Df1Data(NamedStatus("5/04 CPU")));
    // The protocol parameters are read on the device's task, where the replies are handled as
    // well.
    rig.OnTask([&] {
        EXPECT_EQ(rig.device->GetProtocolParameters().m_ProtectedTypedLogical, 1);
        EXPECT_EQ(rig.device->GetProtocolParameters().m_ConfigFileType, 1);
    });
}

// Behind a 1761-NET gateway the PLC is polled through the gateway before the
// device goes on line; the model names both.
TEST(AllenBradleyDevice, GatewayIsPolledThrough)
{
    DeviceOptions options;
    options.m_LinkKind = ABLinkEthernetIP;
    PLCRig rig(options);
    rig.StartPoll();
    std::vector<std::string> sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The tail of the request: a data item of type B2 with 6 bytes, service 01 and a path of two
    // words to class 1, instance 1, the identity object.
    EXPECT_NE(sent[0].find("B2 00 06 00 01 02 20 01 24 01"), std::string::npos) << sent[0];
    rig.Answer(CipIdentity("1761-NET-ENI"), false);
    rig.OnTask([] {});
    // The gateway's identity alone must not put the device on line: the PLC behind it has not
    // answered yet.
    EXPECT_FALSE(rig.device->IsDeviceOnline());
    sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The second poll is the PCCC diagnostic status in an execute-PCCC
    // request; its TNS is the channel's first.
    EXPECT_NE(sent[0].find("4B 02 20 67 24 01 07 00 00 00 00 00 00 06 00 01 00 03"), std::string::npos) << sent[0];
    // Command 06 with the reply bit 40h, STS 0 and TNS 1. The TNS is written out here, since
    // Answer leaves this reply as it is.
    Bytes packet{0x46, 0x00, 0x01, 0x00};
    Bytes const status = NamedStatus("1761 Micro");
    packet.insert(packet.end(), status.begin(), status.end());
    rig.Answer(ExecutePcccReply(packet), false);
    rig.OnTask([] {});
    EXPECT_TRUE(rig.device->IsDeviceOnline()) << rig.device->GetDeviceStateText();
    EXPECT_EQ(rig.device->GetConnectedModelName(), "1761 Micro Series B Rev A via 1761-NET-ENI");
    rig.OnTask([&] { EXPECT_EQ(rig.device->GetProtocolParameters().m_ViaGateway, 1u); });
}

// The channel's refusal ends the check at once: nothing is sent, the device is off line, and no
// check is left in progress.
TEST(AllenBradleyDevice, StationThatMayNotBePolledGoesOffline)
{
    DeviceOptions options;
    options.m_bCanPoll = false;
    PLCRig rig(options);
    rig.StartPoll();
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{});
    EXPECT_FALSE(rig.device->IsDeviceOnline());
    EXPECT_FALSE(rig.device->IsCommCheckInProgress());
}

// No poll is started here: the state and its text come from configuring and attaching the device
// alone. The text quotes the route path as it was entered.
TEST(AllenBradleyDevice, InvalidRoutePath)
{
    DeviceOptions options;
    options.m_PLCType = 1;
    options.m_RoutePath = "1, 300";
    PLCRig rig(options);
    EXPECT_EQ(rig.device->GetDeviceState(), 9);
    EXPECT_EQ(rig.device->GetDeviceQuality(), 4);
    EXPECT_EQ(rig.device->GetDeviceStateText(), "Invalid RoutePath '1, 300'");
}

// The overhead estimate belongs to the link, not to the device: the same device gives 30 on the
// DF1 channel and 78 after it is attached to a TCP channel.
TEST(AllenBradleyDevice, OverheadAndAddressing)
{
    PLCRig rig;
    EXPECT_EQ(rig.device->GetProtocolOverheadEstimate(), 30u);
    EXPECT_EQ(rig.device->GetPLCAddressSchemeType(), 6);
    EXPECT_FALSE(rig.device->MultiRegisterDataIsBigEndian());
    EXPECT_EQ(rig.device->GetReadTransactionType(), 2);
    TagCreationContext context{rig.collection, MetadataAllenBradleyChannelTCP(), "Plant.TCP"};
    context.m_Identification = {1, 3};
    CAllenBradleyTagChannelTCP tcp(context);
    rig.OnTask([&] {
        rig.device->AttachToParent("Plant.TCP", &tcp);
        EXPECT_EQ(rig.device->GetProtocolOverheadEstimate(), 78u);
        // tcp is declared after the rig and so is destroyed first; the device has to let go of it
        // before that.
        rig.device->RemoveFromParent(TagConfigChangeClientEdit);
    });
}

// The route comes before the PLC number, and each part ends in a comma and a blank so that more
// text can follow. The number appears on serial links only; with neither part the prefix is empty.
TEST(AllenBradleyDevice, DataSourceText)
{
    struct Case {
        std::string m_Route;
        bool m_bSerial;
        std::string m_Text;
    };
    for (Case const& c : {Case{"", true, "PLC 5, "}, Case{"", false, ""},
                          Case{"1, 2", false, "RoutePath '1, 2', "}, Case{"1, 2", true, "RoutePath '1, 2' PLC 5, "}})
        EXPECT_EQ(CAllenBradleyTagPLC::FormatDataSourcePrefix(c.m_Route, 5, c.m_bSerial), c.m_Text);
}

// A Logix PLC: the identity, then the class-AC data; new data brings a
// listing, after which the device is on line and its I/O tags resolve. The
// same data again needs no listing, other data lists again; going off line
// forgets the data.
TEST(AllenBradleyDevice, LogixListsWhenTheClassACDataChanges)
{
    DeviceOptions options;
    options.m_LinkKind = ABLinkEthernetIP;
    options.m_PLCType = 1;
    PLCRig rig(options);
    // Builds the class-AC reply: a count of 5, then for each attribute its number, a zero status
    // and the value in its own width. The argument becomes attribute 1, so another argument gives
    // data that differs in one value.
    auto classAC = [](uint16_t first) {
        Bytes data;
        ab_logix_model::PutLE(data, 5, 2);
        for (auto [id, value, width] : {std::tuple<int, uint32_t, int>{1, first, 2}, {2, 2, 2}, {3, 3, 4}, {4, 4, 4},
                                        {10, 10, 4}}) {
            ab_logix_model::PutLE(data, id, 2);
            ab_logix_model::PutLE(data, 0, 2);
            ab_logix_model::PutLE(data, value, width);
        }
        return CipReply(0x03, 0, data);
    };
    // Plays the poll up to the class-AC request and leaves that one unanswered, so that the caller
    // chooses the data. TakeSent removes the identity request first, which leaves a single new one
    // to compare.
    auto identify = [&] {
        rig.StartPoll();
        rig.TakeSent();
        rig.Answer(CipIdentity("1756-L61/B LOGIX5561"), false);
        std::vector<std::string> const sent = rig.TakeSent();
        EXPECT_EQ(sent.size(), 1u);
        // Service 03 on class AC, instance 1, asking for five attributes: 1, 2, 3, 4 and 10 (0Ah),
        // the ones classAC answers.
        if (!sent.empty())
            EXPECT_EQ(CipOf(sent[0]), "03 02 20 AC 24 01 05 00 01 00 02 00 03 00 04 00 0A 00");
    };
    // Answers the listing step by step. Each reply must find exactly one new request, so the first
    // listing request must not have been taken yet when this is called.
    auto list = [&] {
        std::vector<Reply> const replies = ab_logix_model::ListingReplies();
        for (Reply const& reply : replies) {
            std::vector<std::string> const sent = rig.TakeSent();
            ASSERT_EQ(sent.size(), 1u);
            rig.Answer(reply.m_Bytes, false);
        }
        rig.OnTask([] {});
    };

    // A plain pointer for the checks below; the point itself is owned by rig.points and released
    // on the task by the rig's destructor.
    CFakeIOPoint* count = nullptr;
    rig.OnTask([&] {
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Count", 32));
        count = rig.points[0].get();
        count->AttachTo(*rig.device, "Count");
    });
    identify();
    rig.Answer(classAC(1), false);
    std::vector<std::string> sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Service 55h is the first request of the listing.
    EXPECT_EQ(CipOf(sent[0]).substr(0, 2), "55");
    // Puts the request just looked at back, as list() expects to take it itself.
    rig.m_Taken--;
    list();
    EXPECT_TRUE(rig.device->IsDeviceOnline()) << rig.device->GetDeviceStateText();
    bool logged = false;
    // The five values in hex, each as wide as its attribute: four digits for the 2-byte ones,
    // eight for the 4-byte ones, so 10 shows as 0000000A.
    for (std::string const& line : rig.host.GetLog())
        logged |= line.find("Class AC Data = 0001-0002-00000003-00000004-0000000A") != std::string::npos;
    EXPECT_TRUE(logged);

    // The I/O tag reads through one Read Tag.
    rig.OnTask([&] { EXPECT_EQ(rig.device->GetIODataSource()->StartIODataSourceReadTransactions(nullptr), 1u); });
    sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Read Tag (4C) with a path of four words: a symbol segment (91) of 5 characters, "Count", and
    // a zero byte to make the length even. The last two bytes ask for one element.
    EXPECT_EQ(CipOf(sent[0]), "4C 04 91 05 43 6F 75 6E 74 00 01 00");
    Bytes value;
    // The reply starts with the type code C4h, a 32-bit integer. The value follows low byte first:
    // 1234 is 04D2h, sent as D2 04 00 00.
    ab_logix_model::PutLE(value, 0xC4, 2);
    ab_logix_model::PutLE(value, 1234, 4);
    rig.Answer(CipReply(0x4C, 0, value), false);
    rig.OnTask([&] {
        EXPECT_EQ(count->GetQuality(), 192);
        EXPECT_EQ(count->GetValue(), 1234u);
    });

    // The same data: on line without a listing.
    identify();
    rig.Answer(classAC(1), false);
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{});
    EXPECT_TRUE(rig.device->IsDeviceOnline());

    // Other data: listed again.
    identify();
    // Attribute 1 goes from 1 to 7 while the other four stay the same; one difference is enough
    // for a new listing.
    rig.Answer(classAC(7), false);
    sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CipOf(sent[0]).substr(0, 2), "55");
    rig.m_Taken--;
    list();
    rig.OnTask([&] { EXPECT_EQ(rig.device->GetClassACData().m_Attribute1, 7); });

    // A failed poll: off line, the data forgotten.
    rig.StartPoll();
    rig.TakeSent();
    // The identity request is answered with general status 8 and no data, so the poll fails at its
    // first step.
    rig.Answer(CipReply(0x01, 0x08), false);
    rig.OnTask([] {});
    EXPECT_FALSE(rig.device->IsDeviceOnline());
    // Waits for the line, so that the data is looked at only after it has been cleared.
    EXPECT_TRUE(rig.collection.WaitForLine("Clear Class AC Data..."));
    rig.OnTask([&] {
        EXPECT_EQ(rig.device->GetClassACData(), AllenBradleyTransLogixReadClassAC::ClassACData::None());
        // The listing stays with the data source.
        EXPECT_TRUE(rig.device->GetLogixDataSource()->HasLogixTagMetadata());
    });
}

// A listing that fails keeps the device off line with its reason.
TEST(AllenBradleyDevice, LogixListingFailure)
{
    DeviceOptions options;
    options.m_LinkKind = ABLinkEthernetIP;
    options.m_PLCType = 1;
    PLCRig rig(options);
    rig.StartPoll();
    rig.TakeSent();
    rig.Answer(CipIdentity("1756-L61/B LOGIX5561"), false);
    rig.TakeSent();
    Bytes data;
    // A class-AC reply that counts no attributes at all. The device still goes on to the listing,
    // which is the step this test wants to fail.
    ab_logix_model::PutLE(data, 0, 2);
    rig.Answer(CipReply(0x03, 0, data), false);
    rig.TakeSent();
    // Three bytes are too few for a listing reply; the reason becomes the state text of the
    // device.
    rig.Answer(CipReply(0x55, 0, {1, 2, 3}), false);
    rig.OnTask([] {});
    EXPECT_FALSE(rig.device->IsDeviceOnline());
    EXPECT_EQ(rig.device->GetDeviceStateText(), "Reply too short");
    EXPECT_EQ(rig.device->GetDeviceQuality(), 4);
}

// A string is a length word followed by its characters, two to a word with the first in the high
// byte. Code 4 stands for a length above 82, code 3 for words that end before the string does.
TEST(AllenBradleyStrings, ReadAndPack)
{
    struct Case {
        char const* m_What;
        std::vector<uint16_t> m_Words;
        unsigned int m_Offset;
        int m_Code;
        std::string m_Text;
    };
    // 82 characters fill 41 words and the length takes one more, so 42 are needed. This vector is
    // one word short; the next one just fits.
    std::vector<uint16_t> full(41, 0x4141);
    full[0] = 82;
    std::vector<uint16_t> fits(42, 0x4142);
    fits[0] = 82;
    std::string ab82;
    for (int i = 0; i < 41; ++i)
        ab82 += "AB";
    // Offsets count words: in the second row offset 1 skips the 9 and finds length 2 with 4849h,
    // "HI". In the last row 4 characters need two words after the length, but only one is there.
    std::vector<Case> const cases = {
        {"ABC", {3, 0x4142, 0x4300}, 0, 0, "ABC"},
        {"at an offset", {9, 2, 0x4849}, 1, 0, "HI"},
        {"empty", {0}, 0, 0, ""},
        {"length 83", {83, 0, 0}, 0, 4, ""},
        {"82 characters in 41 words", full, 0, 3, ""},
        {"82 characters in 42 words", fits, 0, 0, ab82},
        {"offset past the words", {1, 2}, 2, 3, ""},
        {"characters past the words", {4, 0x4142}, 0, 3, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        std::string text;
        EXPECT_EQ(CAllenBradleyTagPLC::GetAllenBradleyStringValue(c.m_Words.data(),
                                                                  static_cast<unsigned int>(c.m_Words.size()),
                                                                  c.m_Offset, text),
                  c.m_Code);
        // The text is compared only when the read succeeded; on an error code its content is left
        // open.
        if (c.m_Code == 0)
            EXPECT_EQ(text, c.m_Text);
    }
    // An odd length leaves the low byte of the last word zero: "C" becomes 4300h. An even length
    // adds no word, and an empty string is the length word alone.
    EXPECT_EQ(CAllenBradleyTagPLC::PackAllenBradleyString("ABC"), (std::vector<uint16_t>{3, 0x4142, 0x4300}));
    EXPECT_EQ(CAllenBradleyTagPLC::PackAllenBradleyString("AB"), (std::vector<uint16_t>{2, 0x4142}));
    EXPECT_EQ(CAllenBradleyTagPLC::PackAllenBradleyString(""), (std::vector<uint16_t>{0}));
}

// The caller holds the returned request and has to release it. The callback is passed by address,
// so it must live until the request has completed.
TaskQueueReqTagCommand* NewCommand(RecordingCallback& callback)
{
    CClientAccessContext const context("Operator",
                                       CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
    return new TaskQueueReqTagCommand(context, "Plant.Text", "WriteValue", 0, nullptr, &callback,
                                      TagRequestCallbackArg{nullptr, 1, 0});
}

// A text I/O tag on the device reads the string out of its group's read
// (42 words from ST or N files), and writes (L + 3) / 2 words; a text over
// 82 characters is refused with message 811 and nothing is sent.
TEST(AllenBradleyDevice, StringItemsReadAndWrite)
{
    PLCRig rig;
    rig.StartPoll();
    rig.Answer(Df1Data(NamedStatus("5/04 CPU")));
    rig.TakeSent();
    CFakeIOPoint* text = nullptr;
    rig.OnTask([&] {
        // 672 bits are 42 words of 16 bits: the length word and 41 words for up to 82 characters.
        rig.points.push_back(CFakeIOPoint::Create(rig.collection, "Plant.Text", 672));
        text = rig.points[0].get();
        text->SetReadsText(true);
        text->AttachTo(*rig.device, "N7:0");
        rig.device->GetGroupedSource().StartIODataSourceReadTransactions(nullptr);
    });
    // 42 words in two parts of 41 and 1: typed read of N7:0, then N7:41.
    std::vector<std::string> sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Low byte first these are the words 0003h, 4142h and 4300h, which is "ABC". The zeros fill
    // the first part up to 82 bytes, its 41 words.
    Bytes first{3, 0, 0x42, 0x41, 0x00, 0x43};
    first.resize(82, 0);
    rig.Answer(Df1Data(first));
    sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The one word that was left for the second part.
    rig.Answer(Df1Data({0, 0}));
    rig.OnTask([&] {
        EXPECT_EQ(text->GetQuality(), 192);
        EXPECT_EQ(text->GetText(), "ABC");
    });

    for (std::string const& value : {std::string("ABC"), std::string(83, 'x')}) {
        RecordingCallback callback;
        bool finished = false;
        rig.OnTask([&] {
            TaskQueueReqTagCommand* request = NewCommand(callback);
            // True means that the write is already decided and the request has to be completed
            // here; false means that the completion comes later, with the PLC's reply. The release
            // is due in both cases.
            finished = rig.device->GetGroupedSource().IOWriteWSTRING(text, value, request);
            if (finished)
                request->Complete();
            request->Release();
        });
        sent = rig.TakeSent();
        if (value.size() > 82) {
            EXPECT_TRUE(finished);
            EXPECT_EQ(sent, std::vector<std::string>{});
            std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
            EXPECT_NE(done[0].m_Code, 0);
            EXPECT_NE(done[0].m_Messages.find("New string length 83, exceeds maximum length of 82 characters."),
                      std::string::npos)
                << done[0].m_Messages;
        } else {
            // Three characters make (3 + 3) / 2 = 3 words, and the write stays open until the
            // reply below.
            EXPECT_FALSE(finished);
            ASSERT_EQ(sent.size(), 1u);
            // Typed write of three words: 0003 4142 4300, low byte first.
            EXPECT_EQ(sent[0].substr(sent[0].size() - 17), "03 00 42 41 00 43") << sent[0];
            // A reply with STS 0 and no data is all a write needs to succeed.
            rig.Answer(Df1Data({}));
            std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
            EXPECT_EQ(done[0].m_Code, 0) << done[0].m_Messages;
        }
    }
}

// A block with an address that does not parse reports it once and never
// scans; a good address sets the block's size and timer.
TEST(AllenBradleyRegisterBlock, AddressDecidesTheScan)
{
    CRecordingCollection collection;
    TagCreationContext context{collection, MetadataAllenBradleyRegisterBlock(), "Plant.Block"};
    context.m_Identification = {1, 5};
    CAllenBradleyTagRegisterBlock block(context);
    // Gives the same block another address each time, so the second call also shows that a block
    // recovers from a bad one.
    auto configure = [&](char const* address) {
        TagConfiguration const configuration = BuildTagConfiguration(
            MetadataTagMemoryLayout(202, MetadataAllenBradleyRegisterBlock()), 0,
            {{"DataAddress", CValue(address, ET_WSTRING)}, {"WordCount", CValue(static_cast<unsigned short>(20))}});
        block.ChangeConfiguration(TagConfigChangeClientEdit, configuration);
    };
    configure("Q7:x");
    EXPECT_FALSE(block.IsAddressValid());
    size_t reports = 0;
    // Each comparison adds 0 or 1, so this counts the lines with the report; two of them would be
    // as wrong as none.
    for (std::string const& line : collection.m_Lines)
        reports += line.find("Invalid address 'Q7:x' in property 'DataAddress'") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    // The size stays 0 although WordCount is 20: without a valid address there is nothing to read.
    EXPECT_EQ(block.GetRegisterBlockSize(), 0u);

    configure("N7:10");
    EXPECT_TRUE(block.IsAddressValid());
    EXPECT_EQ(block.GetRegisterBlockSize(), 20u);
    // The register storage follows the block size, one entry for each of the 20 words.
    EXPECT_EQ(block.GetRegisterData().GetCount(), 20u);
    EXPECT_FALSE(block.GetRegisterData().IsBigEndian());
}

} // namespace ZV_TEST_FILE_ID
