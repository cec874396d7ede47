#include "DeviceRig.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "SiemensS7MPI.h"
#include "SiemensS7Rig.h"
#include "SiemensS7TagChannelSerial.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransMPI.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransReadBytes.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace s7_test;

Bytes SentBytes(IOTxFrameBuffer const& frame)
{
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}

std::string Request(CChannelTrans& transaction, bool* noReply = nullptr)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    MessageHintsSend hints;
    transaction.BuildRequestFrame(0, frame, hints);
    if (noReply != nullptr)
        *noReply = hints.IsNoReply();
    return Hex(SentBytes(frame));
}

bool Finish(CChannelTrans& transaction, Bytes const& reply)
{
    IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
    MessageHintsReceive hints(0);
    unsigned int consumed = frame.GetLength();
    return transaction.ProcessReplyFrame(0, hints, frame, consumed);
}

Bytes Text(char const* text)
{
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// --- version text and unsolicited frames ---------------------------------------------------

TEST(SiemensS7MPIVersion, NumberTransportAndErrors)
{
    struct Row {
        char const* m_Text;
        unsigned int m_Number;
        bool m_bStep7;
        bool m_bV5;
        char const* m_Error; // null: not an error
        unsigned int m_Code;
    };
    Row const rows[] = {
        {"V00.83", 83, true, true, nullptr, 0},
        {"V00.82", 82, false, true, nullptr, 0},
        {"V00.80", 80, false, true, nullptr, 0},
        {"V00.79", 79, false, false, nullptr, 0},
        {"V01.90", 0, false, false, nullptr, 0},
        {"E=0313", 0, false, false, "Error 0313: Incorrect Baud rate", 0x313},
        {"E=0314", 0, false, false, "Error 0314: HSA paramter error", 0x314},
        {"E=0315", 0, false, false, "Error 0315: MPI address error", 0x315},
        {"E=0330", 0, false, false, "Error 0330: Version conflict (wrong adapter type)", 0x330},
        {"E=0999", 0, false, false, "Error 0999: Unknown error", 0x999},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Text);
        SiemensS7MPIVersionString version;
        Bytes const reply = Cat({0x01, 0x0D, 0x02}, Text(row.m_Text));
        version.SetFromResetAdapterResponse(IORxFrameByteArray(reply.data(), static_cast<unsigned int>(reply.size())));
        EXPECT_EQ(version.GetText(), row.m_Text);
        EXPECT_EQ(version.GetNumber(), row.m_Number);
        EXPECT_EQ(version.SupportsStep7Transport(), row.m_bStep7);
        EXPECT_EQ(version.IsV5Adapter(), row.m_bV5);
        std::string text;
        unsigned int code = 0;
        EXPECT_EQ(version.GetError(text, code), row.m_Error != nullptr);
        if (row.m_Error != nullptr) {
            EXPECT_EQ(text, row.m_Error);
            EXPECT_EQ(code, row.m_Code);
        }
    }
    // A reply cut short keeps what came.
    SiemensS7MPIVersionString cut;
    Bytes const shortReply = {0x01, 0x0D, 0x02, 'V', '0'};
    cut.SetFromResetAdapterResponse(IORxFrameByteArray(shortReply.data(), 5));
    EXPECT_EQ(cut.GetText(), "V0");
    EXPECT_EQ(cut.GetNumber(), 0u);
}

TEST(SiemensS7MPIFilter, MarksOnlyDisconnectNotices)
{
    struct Row {
        Bytes m_Frame;
        bool m_bUnsolicited;
    };
    Row const rows[] = {
        {{0x00, 0x0C, 0x14, 0x03, 0x80}, true},
        {{0x04, 0x82, 0x00, 0x0C, 0x14, 0x03, 0x80}, true},
        {{0x00, 0x0C, 0x14, 0x03, 0x81}, false},
        {{0x00, 0x0D, 0x14, 0x03, 0x80}, false},
        {{0x00, 0x0C, 0x14, 0x03}, false},
        {{0x04, 0x82, 0x00, 0x0C, 0x14, 0x03}, false},
        {{0x04, 0x0C, 0x14, 0x03, 0x80}, false},
        {{0x01, 0x0C, 0x14, 0x03, 0x80}, false},
        {{}, false},
    };
    SiemensS7MPIUnsolicitedMessageFilter const filter;
    for (Row const& row : rows) {
        SCOPED_TRACE(Hex(row.m_Frame));
        EXPECT_EQ(filter.IsRxFrameUnsolicited(
                      IORxFrameByteArray(row.m_Frame.data(), static_cast<unsigned int>(row.m_Frame.size()))),
                  row.m_bUnsolicited);
    }
}

// --- adapter commands ---------------------------------------------------------------------

using MakeCommand = std::function<std::unique_ptr<SiemensS7TransMPIAdapterCommand>(TransactionHost&)>;

MakeCommand ResetCommand(bool ts)
{
    return [ts](TransactionHost& host) { return std::make_unique<SiemensS7TransMPIResetAdapter>(host, TagIdentification{}, ts); };
}
MakeCommand ConfigureCommand(uint8_t highest, uint8_t speed, uint8_t hostAddress, bool single)
{
    return [=](TransactionHost& host) {
        return std::make_unique<SiemensS7TransMPIConfigureAdapter>(host, TagIdentification{}, highest, speed,
                                                                   hostAddress, single);
    };
}
template <typename T>
MakeCommand Command()
{
    return [](TransactionHost& host) { return std::make_unique<T>(host, TagIdentification{}); };
}

TEST(SiemensS7MPIAdapter, RequestFrames)
{
    struct Row {
        char const* m_Name;
        MakeCommand m_Make;
        char const* m_Request;
    };
    Row const rows[] = {
        {"Reset", ResetCommand(false), "01 0D 02"},
        {"Reset TS", ResetCommand(true), "01 0C 02"},
        {"Setup TS", Command<SiemensS7TransMPISetupTSAdapter>(), "01 0E 02"},
        {"List partners", Command<SiemensS7TransMPIListReachablePartners>(), "01 07 02"},
        {"Disconnect", Command<SiemensS7TransMPIDisconnectAdapter>(), "01 04 02"},
        // 187.5 k, highest 15, host 1, not single master.
        {"Configure 187.5k", ConfigureCommand(15, 1, 1, false),
         "01 03 02 17 00 9F 01 32 00 90 01 14 00 00 05 02 01 0F 02 01 01 03 81"},
        {"Configure 19.2k", ConfigureCommand(126, 0, 0, true),
         "01 03 02 86 00 64 00 25 00 3C 00 16 00 00 0A 01 00 7E 01 01 01 03 80"},
        {"Configure 500k", ConfigureCommand(31, 2, 0, false),
         "01 03 02 27 00 A4 01 32 00 90 01 14 00 00 05 03 00 1F 02 01 01 03 81"},
        {"Configure 1.5M", ConfigureCommand(31, 3, 0, false),
         "01 03 02 27 00 A4 01 32 00 90 01 14 00 00 05 04 00 1F 02 01 01 03 81"},
        // Any other speed is configured as 187.5 k.
        {"Configure 9", ConfigureCommand(31, 9, 0, false),
         "01 03 02 27 00 9F 01 32 00 90 01 14 00 00 05 02 00 1F 02 01 01 03 81"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        CFakeTransactionHost host;
        EXPECT_EQ(Request(*row.m_Make(host)), row.m_Request);
    }
}

TEST(SiemensS7MPIAdapter, Replies)
{
    struct Row {
        char const* m_Name;
        MakeCommand m_Make;
        Bytes m_Reply;
        uint8_t m_Code;
        char const* m_Text;
    };
    Row const rows[] = {
        {"Reset rejected", ResetCommand(false), {0x01, 0x0D, 0x03}, 13, "MPI Adapter rejected the Reset command"},
        {"Configure rejected", ConfigureCommand(15, 1, 1, false), {0x01, 0x03, 0x01}, 13,
         "MPI Adapter rejected the Configure command"},
        {"Setup rejected", Command<SiemensS7TransMPISetupTSAdapter>(), {0x01, 0x0E, 0x01}, 13,
         "MPI TS Adapter rejected the Setup command"},
        {"List rejected", Command<SiemensS7TransMPIListReachablePartners>(), {0x01, 0x07, 0x01}, 13,
         "MPI Adapter rejected the list partners command"},
        {"List error", Command<SiemensS7TransMPIListReachablePartners>(), {0x01, 0x07, 0x02, 0x05, 0x00, 0x1F}, 13,
         "MPI Adapter list partners returned error 5"},
        {"Reset version", ResetCommand(false), Cat({0x01, 0x0D, 0x02}, Text("V00.83")), 0, ""},
        {"Configure error", ConfigureCommand(15, 1, 1, false), Cat({0x01, 0x03, 0x02}, Text("E=0315")), 13,
         "Error 0315: MPI address error"},
        {"Setup accepted", Command<SiemensS7TransMPISetupTSAdapter>(), {0x01, 0x0E, 0x02}, 0, ""},
        {"Disconnect", Command<SiemensS7TransMPIDisconnectAdapter>(), {0x01, 0x04, 0x02}, 0, ""},
        {"Too short", ResetCommand(false), {0x01, 0x0D}, 12, nullptr},
        {"List too short", Command<SiemensS7TransMPIListReachablePartners>(), {0x01, 0x07, 0x02, 0x00}, 12, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        CFakeTransactionHost host;
        auto command = row.m_Make(host);
        EXPECT_TRUE(Finish(*command, row.m_Reply));
        EXPECT_EQ(command->GetCompletionCode(), row.m_Code);
        if (row.m_Text != nullptr)
            EXPECT_EQ(command->GetErrorText(), row.m_Text);
    }
}

TEST(SiemensS7MPIAdapter, VersionRepliesKeepTheTextAndTheErrorCode)
{
    CFakeTransactionHost host;
    SiemensS7TransMPIConfigureAdapter configure(host, {}, 126, 1, 0, false);
    EXPECT_TRUE(Finish(configure, Cat({0x01, 0x03, 0x02}, Text("E=0330"))));
    EXPECT_EQ(configure.GetAdapterErrorCode(), 0x330u);
    SiemensS7TransMPIResetAdapter reset(host, {}, true);
    EXPECT_TRUE(Finish(reset, Cat({0x01, 0x0C, 0x02}, Text("V00.84"))));
    EXPECT_EQ(reset.GetVersion().GetNumber(), 84u);
    EXPECT_EQ(reset.GetAdapterErrorCode(), 0u);
    EXPECT_EQ(host.GetLog(), (std::vector<std::string>{"Return string: E=0330", "Return string: V00.84"}));
}

TEST(SiemensS7MPIAdapter, ListPartnersReadsHostHighestAndStates)
{
    CFakeTransactionHost host;
    SiemensS7TransMPIListReachablePartners list(host, {});
    Bytes reply = {0x01, 0x07, 0x02, 0x00, 0x00, 0x1F};
    Bytes states(127, 0x10);
    states[0] = 0x30;
    states[2] = 0x30;
    states[126] = 0x30;
    EXPECT_TRUE(Finish(list, Cat(reply, states)));
    ASSERT_TRUE(list.IsSuccess()) << list.GetErrorText();
    EXPECT_EQ(list.GetHostAddress(), 0);
    EXPECT_EQ(list.GetHighestAddress(), 31);
    EXPECT_EQ(list.GetPartnerState(0), 0x30);
    EXPECT_EQ(list.GetPartnerState(1), 0x10);
    EXPECT_EQ(list.GetPartnerState(2), 0x30);
    EXPECT_EQ(list.GetPartnerState(126), 0x30);
    EXPECT_EQ(list.GetPartnerState(127), 0);
    // A list cut short leaves the rest unreachable.
    SiemensS7TransMPIListReachablePartners cut(host, {});
    EXPECT_TRUE(Finish(cut, {0x01, 0x07, 0x02, 0x00, 0x01, 0x0F, 0x30, 0x30}));
    EXPECT_EQ(cut.GetPartnerState(1), 0x30);
    EXPECT_EQ(cut.GetPartnerState(2), 0);
}

// --- application layer --------------------------------------------------------------------

MPIAppLayerParameters Connection(SiemensS7MPIMessageNumberMap* numbers, bool extended = false, uint8_t address = 2)
{
    MPIAppLayerParameters parameters;
    parameters.m_ExtendedAddress = extended ? 1 : 0;
    parameters.m_PLCAddress = address;
    parameters.m_SourceConnection = 0x14;
    parameters.m_DestinationConnection = 0x03;
    parameters.m_pMessageNumbers = numbers;
    return parameters;
}

PDUProtocolParameters MpiParameters(SiemensS7MPIMessageNumberMap* numbers, bool extended = false)
{
    PDUProtocolParameters parameters = Parameters(PDUProtocolParameters::ProtocolMPIAppLayer);
    parameters.m_MPI = Connection(numbers, extended);
    return parameters;
}

Bytes NegotiatedPDU(uint16_t reference)
{
    return AckPDU(reference, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {});
}

TEST(SiemensS7MPIAppLayer, MessageNumbersWrapToOneAndResetToZero)
{
    SiemensS7MPIMessageNumberMap numbers;
    std::vector<unsigned int> taken;
    for (int i = 0; i < 258; ++i)
        taken.push_back(numbers.GetNextMessageNumber(2));
    EXPECT_EQ(taken[0], 0u);
    EXPECT_EQ(taken[1], 1u);
    EXPECT_EQ(taken[255], 255u);
    EXPECT_EQ(taken[256], 1u);
    EXPECT_EQ(taken[257], 2u);
    // Numbers are kept per PLC address.
    EXPECT_EQ(numbers.GetNextMessageNumber(3), 0u);

    CFakeTransactionHost host;
    SiemensS7TransMPIResetApplicationLayer reset(host, {}, Connection(&numbers));
    EXPECT_EQ(reset.GetTransactionName(), "Reset MPI App Layer Address 2");
    EXPECT_EQ(Request(reset), "00 0C 03 14 05 01");
    EXPECT_TRUE(Finish(reset, {0x00, 0x0C, 0x14, 0x03, 0x05, 0x01}));
    EXPECT_TRUE(reset.IsSuccess());
    EXPECT_EQ(numbers.GetNextMessageNumber(2), 0u);
    EXPECT_EQ(numbers.GetNextMessageNumber(3), 1u);
}

TEST(SiemensS7MPIAppLayer, ExchangeWithEitherPrefix)
{
    struct Row {
        bool m_bExtended;
        char const* m_RequestHead;
        char const* m_Ack;
    };
    Row const rows[] = {
        {false, "00 0C 03 14 F1 00 32 01", "00 0C 03 14 B0 01 07"},
        {true, "04 82 00 0C 03 14 F1 00 32 01", "04 82 00 0C 03 14 B0 01 07"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_RequestHead);
        SiemensS7MPIMessageNumberMap numbers;
        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        SiemensS7TransNegotiatePDUSize negotiate(host, {}, MpiParameters(&numbers, row.m_bExtended), allocator);
        TransactionRun const run =
            RunTransaction(negotiate, negotiate, MpiReplies(NegotiatedPDU, 0, 7, row.m_bExtended));
        EXPECT_TRUE(run.m_bFinished);
        ASSERT_TRUE(negotiate.IsSuccess()) << negotiate.GetErrorText();
        EXPECT_EQ(negotiate.GetMaximumPDULength(), 240);
        // Request, nothing while the data message is awaited, our ack.
        ASSERT_EQ(run.m_Sent.size(), 3u);
        EXPECT_EQ(Hex(run.m_Sent[0]).substr(0, std::string(row.m_RequestHead).size()), row.m_RequestHead);
        EXPECT_TRUE(run.m_Sent[1].empty());
        EXPECT_EQ(Hex(run.m_Sent[2]), row.m_Ack);
    }
}

TEST(SiemensS7MPIAppLayer, BadRepliesFailTheRequest)
{
    struct Row {
        char const* m_Name;
        std::vector<Reply> m_Replies;
        uint8_t m_Code;
        char const* m_Text;
    };
    auto const fixed = [](Bytes bytes) { return Reply([bytes](uint16_t) { return std::optional<Bytes>(bytes); }); };
    std::vector<Reply> const good = MpiReplies(NegotiatedPDU, 4);
    Row const rows[] = {
        {"AckNumber", {fixed({0x00, 0x0C, 0x14, 0x03, 0xB0, 0x01, 0x05})}, 20,
         "Rx ack for message #5, when expecting ack for message #4"},
        {"AckType", {fixed({0x00, 0x0C, 0x14, 0x03, 0xF1, 0x01, 0x04})}, 20,
         "Rx application message type F1h, when expecting type B0h"},
        {"AckTooShort", {fixed({0x00, 0x0C, 0x14, 0x03, 0xB0})}, 20,
         "Application Message too short. Rx length is 5, minimum length is 7"},
        {"DataType", {good[0], fixed({0x00, 0x0C, 0x14, 0x03, 0xB0, 0x07, 0x32})}, 20,
         "Rx application message type B0h, when expecting type F1h"},
        {"DataTooShort", {good[0], fixed({0x00, 0x0C, 0x14, 0x03})}, 20,
         "Application Message too short. Rx length is 4, minimum length is 6"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        SiemensS7MPIMessageNumberMap numbers;
        for (int i = 0; i < 4; ++i)
            numbers.GetNextMessageNumber(2);
        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        SiemensS7TransNegotiatePDUSize negotiate(host, {}, MpiParameters(&numbers), allocator);
        TransactionRun const run = RunTransaction(negotiate, negotiate, row.m_Replies);
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(negotiate.GetCompletionCode(), row.m_Code);
        EXPECT_EQ(negotiate.GetErrorText(), row.m_Text);
    }
}

// A read longer than one PDU sends each part as its own request, ack, data,
// ack, with the next message number each time.
TEST(SiemensS7MPIAppLayer, LongReadRunsTheExchangePerPart)
{
    SiemensS7MPIMessageNumberMap numbers;
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransReadBytes read(host, {}, MpiParameters(&numbers), allocator, Address("DB1.0"), 600);
    std::vector<Reply> replies;
    unsigned int offset = 0;
    for (uint8_t part = 0; part < 3; ++part) {
        unsigned int const count = std::min(600u - offset, 222u);
        offset += count;
        auto const pdu = [count, part](uint16_t reference) {
            return AckPDU(reference, {0x04, 0x01}, ReadItemData(Bytes(count, static_cast<uint8_t>(part + 1))));
        };
        for (Reply const& reply : MpiReplies(pdu, part, static_cast<uint8_t>(0x20 + part)))
            replies.push_back(reply);
    }
    TransactionRun const run = RunTransaction(read, read, replies);
    EXPECT_TRUE(run.m_bFinished);
    ASSERT_TRUE(read.IsSuccess()) << read.GetErrorText();
    ASSERT_EQ(read.GetBytes().size(), 600u);
    EXPECT_EQ(read.GetBytes()[0], 1);
    EXPECT_EQ(read.GetBytes()[222], 2);
    EXPECT_EQ(read.GetBytes()[599], 3);
    ASSERT_EQ(run.m_Sent.size(), 9u);
    for (uint8_t part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        EXPECT_EQ(Hex(run.m_Sent[part * 3u]).substr(0, 14), Hex({0x00, 0x0C, 0x03, 0x14, 0xF1}));
        EXPECT_EQ(run.m_Sent[part * 3u][5], part);
        EXPECT_TRUE(run.m_Sent[part * 3u + 1].empty());
        EXPECT_EQ(Hex(run.m_Sent[part * 3u + 2]), Hex({0x00, 0x0C, 0x03, 0x14, 0xB0, 0x01, uint8_t(0x20 + part)}));
    }
}

// --- connection transactions --------------------------------------------------------------

TEST(SiemensS7MPIConnect, RequestsForEitherPrefix)
{
    CFakeTransactionHost host;
    MPIAppLayerParameters parameters = Connection(nullptr, false, 2);
    parameters.m_DestinationConnection = 0;
    SiemensS7TransMPIConnectPLC plain(host, {}, parameters);
    EXPECT_EQ(plain.GetTransactionName(), "Connect PLC Address 2");
    EXPECT_EQ(Request(plain), "00 0D 00 14 E0 04 00 80 00 02 01 06 01 00 00 01 02 02 01 00");
    parameters.m_ExtendedAddress = 1;
    SiemensS7TransMPIConnectPLC extended(host, {}, parameters);
    EXPECT_EQ(Request(extended), "04 82 00 0D 00 14 E0 04 00 80 00 02 00 02 01 00 01 00");
    SiemensS7TransMPIDisconnectPLC disconnect(host, {}, Connection(nullptr));
    EXPECT_EQ(disconnect.GetTransactionName(), "Disconnect PLC Address 2");
    EXPECT_EQ(Request(disconnect), "00 0C 03 14 80");
}

TEST(SiemensS7MPIConnect, Replies)
{
    struct Row {
        char const* m_Name;
        bool m_bExtended;
        Bytes m_Reply;
        uint8_t m_Code;
        char const* m_Text;
        uint8_t m_Destination;
        char const* m_Log;
    };
    Row const rows[] = {
        {"Connected", false, {0x00, 0x0D, 0x14, 0x05, 0xD0, 0x04}, 0, "", 5, "MPI Source = 20, Destination = 5"},
        {"ConnectedExtended", true, {0x04, 0x82, 0x00, 0x0D, 0x14, 0x06, 0xD0}, 0, "", 6,
         "MPI Source = 20, Destination = 6"},
        {"NotPresent", false, {0x00, 0x0D, 0x14, 0x00, 0x80}, 0, "", 0,
         "Application layer Disconnect - PLC at address 2 is not present"},
        {"Unexpected", false, {0x00, 0x0D, 0x14, 0x05, 0x42}, 1, "Unexpected application command 42h",
         0, "*** Unexpected application command received 42h"},
        {"TooShort", true, {0x04, 0x82, 0x00, 0x0D, 0xD0}, 12, nullptr, 0, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        CFakeTransactionHost host;
        SiemensS7TransMPIConnectPLC connect(host, {}, Connection(nullptr, row.m_bExtended, 2));
        EXPECT_TRUE(Finish(connect, row.m_Reply));
        EXPECT_EQ(connect.GetCompletionCode(), row.m_Code);
        if (row.m_Text != nullptr)
            EXPECT_EQ(connect.GetErrorText(), row.m_Text);
        EXPECT_EQ(connect.GetDestinationConnection(), row.m_Destination);
        if (row.m_Log != nullptr)
            EXPECT_EQ(host.GetLog(), std::vector<std::string>{row.m_Log});
    }
}

// --- MPI channel and serial PLC on a fake queue ---------------------------------------------

TagConfiguration MpiConfiguration(MetadataTagType const& type, std::map<std::string, CValue> const& values)
{
    return BuildTagConfiguration(MetadataTagMemoryLayout(108, type), 0, values);
}

class TestMPIPLC : public SiemensS7TagPLCSerial {
public:
    using SiemensS7TagPLCSerial::SiemensS7TagPLCSerial;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

struct MpiStateChange {
    int m_State;
    uint16_t m_Quality;
    std::string m_Text;
};

// The channel's own work goes to the rig's queue and clock; its states and
// transport switches are recorded.
class TestMPIChannel : public SiemensS7TagChannelSerialMPI {
public:
    TestMPIChannel(TagCreationContext& context, ChannelTransactionQueue& queue, CFakeTransactionHost& host,
                   CDriverTask& task)
        : SiemensS7TagChannelSerialMPI(context), m_Queue(queue), m_Host(host), m_Task(task)
    {}
    std::vector<MpiStateChange> m_States;
    std::vector<bool> m_Transport;

protected:
    void AddMPIChannelTransaction(CChannelTrans* transaction, int priority) override
    {
        m_Queue.AddTransaction(transaction, priority);
    }
    void SetMPIChannelState(int state, uint16_t quality, std::string const& text) override
    {
        m_States.push_back({state, quality, text});
    }
    void AbortMPIChannelTransactions(std::string const& text) override
    {
        m_Queue.FailOustandingTransactions(TagCompletionCommunicationFailure, text);
    }
    CDriverTask* GetMPITimerTask() override { return &m_Task; }
    TransactionHost& GetMPITransactionHost() override { return m_Host; }
    void SetMPIStep7Transport(bool on) override { m_Transport.push_back(on); }

private:
    ChannelTransactionQueue& m_Queue;
    CFakeTransactionHost& m_Host;
    CDriverTask& m_Task;
};

struct MpiRig : QueueRig {
    std::unique_ptr<TestMPIChannel> channel;
    std::vector<std::unique_ptr<TestMPIPLC>> plcs;

    explicit MpiRig(uint8_t adapterType = SiemensS7TagChannelSerialMPI::AdapterPC)
    {
        TagCreationContext context{collection, MetadataSiemensS7ChannelSerialMPI(), "Plant.MPI"};
        context.m_Identification = {1, 1};
        channel = std::make_unique<TestMPIChannel>(context, *queue, host, task);
        host.SetOnComplete([this](CChannelTrans& transaction) {
            if (transaction.GetTagIdentification() == channel->GetIdentification()) {
                channel->OnTransactionComplete(&transaction);
                return;
            }
            for (auto& plc : plcs)
                if (transaction.GetTagIdentification() == plc->GetIdentification())
                    plc->OnTransactionComplete(&transaction);
        });
        task.Start();
        TagConfiguration const configuration = MpiConfiguration(
            MetadataSiemensS7ChannelSerialMPI(),
            {{"AdapterType", CValue(static_cast<long long>(adapterType), ET_USINT)},
             {"HostAddress", CValue(0LL, ET_USINT)},
             {"BusSpeed", CValue(1LL, ET_USINT)},
             {"HighestAddress", CValue(31LL, ET_USINT)}});
        OnTask([&] { channel->ChangeConfiguration(TagConfigChangeClientEdit, configuration); });
    }
    ~MpiRig()
    {
        OnTask([this] { channel->CancelFailOverTimer(); });
        Stop();
    }

    TestMPIPLC& AddPLC(char const* name, uint8_t address)
    {
        TagCreationContext context{collection, MetadataSiemensS7PLCSerial(), name};
        context.m_Identification = {2, static_cast<uint32_t>(plcs.size() + 1)};
        plcs.push_back(std::make_unique<TestMPIPLC>(context));
        TestMPIPLC& added = *plcs.back();
        added.UseTask(task);
        added.SetTransactionQueue(queue.get(), &host);
        TagConfiguration const configuration =
            MpiConfiguration(MetadataSiemensS7PLCSerial(), {{"Address", CValue(static_cast<long long>(address), ET_USINT)},
                                                            {"CommCheckInterval", CValue(0LL, ET_TIME)},
                                                            {"ScanInterval", CValue(0LL, ET_TIME)}});
        OnTask([&] {
            added.ChangeConfiguration(TagConfigChangeClientEdit, configuration);
            added.AttachToParent("Channel", channel.get());
            channel->AttachChild(&added);
        });
        return added;
    }

    void Settle() { RunPosted(3); }
    std::vector<std::string> TakeSent()
    {
        Settle();
        std::vector<std::string> sent;
        for (std::vector<unsigned char> const& request : TakeNewSent())
            sent.push_back(Hex(request));
        return sent;
    }
    Bytes LastSent()
    {
        Settle();
        std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
        return sent.empty() ? Bytes{} : Bytes(sent.back().m_Bytes.begin(), sent.back().m_Bytes.end());
    }
    void Answer(Bytes const& bytes)
    {
        Settle();
        QueueRig::Answer(bytes);
        Settle();
    }
    // The PLC's side of one application-layer exchange for the request under
    // way: its ack, its data message with the reply PDU (made for the
    // request's PDU reference), then our ack leaves.
    void AnswerMpi(std::function<Bytes(uint16_t)> const& pdu)
    {
        Bytes const request = LastSent();
        ASSERT_GE(request.size(), 12u);
        uint8_t const number = request[5];
        uint16_t const reference = static_cast<uint16_t>(request[10] << 8 | request[11]);
        Answer({0x00, 0x0C, 0x14, 0x03, 0xB0, 0x01, number});
        Answer(Cat({0x00, 0x0C, 0x14, 0x03, 0xF1, 0x09}, pdu(reference)));
        OnTask([&] { queue->ProcessTxComplete(); });
        Settle();
    }
    void Unsolicited(Bytes const& bytes)
    {
        OnTask([&] {
            IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
            MessageHintsReceive hints(0);
            hints.SetUnsolicited();
            channel->ProcessUnsolicitedReply(hints, frame);
        });
    }
    bool Logged(std::string const& text) const
    {
        auto const has = [&](std::string const& line) { return line.find(text) != std::string::npos; };
        // GetLog gives a copy: one copy for both ends of the search.
        std::vector<std::string> const transactionLog = host.GetLog();
        return std::any_of(collection.m_Lines.begin(), collection.m_Lines.end(), has) ||
               std::any_of(transactionLog.begin(), transactionLog.end(), has);
    }
    void Connected() { OnTask([&] { channel->OnChannelConnected(); }); }
};

constexpr char const* S7ConfigureRequest = "01 03 02 27 00 9F 01 32 00 90 01 14 00 00 05 02 00 1F 02 01 01 03 81";

Bytes S7Model(char const* text)
{
    Bytes bytes(20, ' ');
    std::copy(text, text + std::char_traits<char>::length(text), bytes.begin());
    return bytes;
}

// A PC adapter is configured, the channel goes on line and its PLC
// connects, resets its numbering, negotiates through the application layer
// and is polled on line.
TEST(SiemensS7MPIChannel, PCAdapterBringsThePLCOnline)
{
    MpiRig rig;
    TestMPIPLC& plc = rig.AddPLC("Plant.PLC", 2);
    rig.Connected();
    ASSERT_EQ(rig.channel->m_States.size(), 1u);
    EXPECT_EQ(rig.channel->m_States[0].m_State, 4);
    EXPECT_EQ(rig.channel->m_States[0].m_Text, "Configure Adapter");
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{S7ConfigureRequest});
    rig.Answer(Cat({0x01, 0x03, 0x02}, Text("V00.82")));
    ASSERT_EQ(rig.channel->m_States.size(), 2u);
    EXPECT_EQ(rig.channel->m_States[1].m_State, 15);
    EXPECT_EQ(rig.channel->m_States[1].m_Quality, 192);
    EXPECT_EQ(rig.channel->m_States[1].m_Text, "Online");
    EXPECT_TRUE(rig.channel->m_Transport.empty());
    EXPECT_TRUE(rig.Logged("Connect PLCs..."));

    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"04 82 00 0D 00 14 E0 04 00 80 00 02 00 02 01 00 01 00"});
    rig.Answer({0x04, 0x82, 0x00, 0x0D, 0x14, 0x03, 0xD0});
    EXPECT_TRUE(rig.Logged("MPI Source = 20, Destination = 3"));
    EXPECT_EQ(plc.GetMPIDestinationConnection(), 3);
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"04 82 00 0C 03 14 05 01"});
    rig.Answer({0x04, 0x82, 0x00, 0x0C, 0x14, 0x03, 0x05, 0x01});
    // The negotiation goes through the application layer, with the
    // extended prefix of a V5 adapter.
    std::vector<std::string> sent = rig.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 3 * 10 - 1), "04 82 00 0C 03 14 F1 00 32 01");
}

// The short prefix form on an adapter up to version 79: the whole road to
// on line with the model.
TEST(SiemensS7MPIChannel, OldAdapterRunsTheShortPrefixToOnline)
{
    MpiRig rig;
    TestMPIPLC& plc = rig.AddPLC("Plant.PLC", 2);
    rig.Connected();
    rig.TakeSent();
    rig.Answer(Cat({0x01, 0x03, 0x02}, Text("V00.79")));
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"00 0D 00 14 E0 04 00 80 00 02 01 06 01 00 00 01 02 02 01 00"});
    rig.Answer({0x00, 0x0D, 0x14, 0x03, 0xD0});
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"00 0C 03 14 05 01"});
    rig.Answer({0x00, 0x0C, 0x14, 0x03, 0x05, 0x01});
    rig.AnswerMpi(NegotiatedPDU);
    EXPECT_EQ(plc.GetMaximumPDULength(), 240);
    rig.AnswerMpi([](uint16_t reference) {
        return AckPDU(reference, {0x04, 0x01}, Cat({0xFF, 0x04, 0x00, 0xA0}, S7Model("CPU 224 REL 02.01")));
    });
    EXPECT_TRUE(plc.IsDeviceOnline());
    std::vector<std::string> const sent = rig.TakeSent();
    // negotiate: request, ack; poll: request, ack.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], "00 0C 03 14 B0 01 09");
    EXPECT_EQ(sent[2].substr(0, 3 * 6), "00 0C 03 14 F1 01 ");

    // The adapter's notice for another connection leaves it; its own takes
    // it off line.
    rig.Unsolicited({0x00, 0x0C, 0x14, 0x04, 0x80});
    EXPECT_TRUE(plc.IsDeviceOnline());
    rig.Unsolicited({0x00, 0x0C, 0x14, 0x03, 0x80});
    EXPECT_FALSE(plc.IsDeviceOnline());
    EXPECT_EQ(plc.GetMPIDestinationConnection(), 0);
    EXPECT_TRUE(rig.Logged("PLC SourceConnection 14h, DestinationConnection 03h now disconnected"));
}

TEST(SiemensS7MPIChannel, HandshakePerAdapterType)
{
    struct Row {
        char const* m_Name;
        uint8_t m_Type;
        char const* m_Version;
        std::vector<std::string> m_Requests;
        std::vector<bool> m_Transport;
    };
    Row const rows[] = {
        {"HMI", SiemensS7TagChannelSerialMPI::AdapterHMI, "V00.83", {"01 0D 02", S7ConfigureRequest}, {}},
        {"TS", SiemensS7TagChannelSerialMPI::AdapterTS, "V00.83", {"01 0C 02", "01 0E 02"}, {true}},
        {"TS old", SiemensS7TagChannelSerialMPI::AdapterTS, "V00.82", {"01 0C 02", "01 0E 02"}, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        MpiRig rig(row.m_Type);
        rig.Connected();
        ASSERT_EQ(rig.channel->m_States.size(), 1u);
        EXPECT_EQ(rig.channel->m_States[0].m_Text, "Reset Adapter");
        std::vector<std::string> sent = rig.TakeSent();
        rig.Answer(Cat({0x01, 0x0D, 0x02}, Text(row.m_Version)));
        for (std::string const& more : rig.TakeSent())
            sent.push_back(more);
        EXPECT_EQ(sent, row.m_Requests);
        EXPECT_EQ(rig.channel->m_Transport, row.m_Transport);
        rig.Answer({0x01, 0x03, 0x02});
        ASSERT_EQ(rig.channel->m_States.size(), 2u);
        EXPECT_EQ(rig.channel->m_States[1].m_State, 15);
    }
}

// A PC adapter at version 83 takes the Step 7 transport before any PLC
// connects.
TEST(SiemensS7MPIChannel, NewPCAdapterSwitchesToStep7)
{
    MpiRig rig;
    rig.Connected();
    rig.TakeSent();
    rig.Answer(Cat({0x01, 0x03, 0x02}, Text("V00.83")));
    EXPECT_EQ(rig.channel->m_Transport, std::vector<bool>{true});
}

TEST(SiemensS7MPIChannel, FailedConfigureFailsOverAndRetriesAfter15Seconds)
{
    MpiRig rig;
    TestMPIPLC& plc = rig.AddPLC("Plant.PLC", 2);
    rig.Connected();
    rig.TakeSent();
    rig.Answer({0x01, 0x03});
    std::string const reason = "MPI Adapter Configure command failed. ";
    ASSERT_EQ(rig.channel->m_States.size(), 2u);
    EXPECT_EQ(rig.channel->m_States[1].m_State, 3);
    EXPECT_EQ(rig.channel->m_States[1].m_Quality, 24);
    EXPECT_EQ(rig.channel->m_States[1].m_Text.rfind(reason, 0), 0u) << rig.channel->m_States[1].m_Text;
    EXPECT_TRUE(rig.Logged("Fail-over channel.  Reason: " + reason));
    EXPECT_EQ(rig.channel->m_Transport, std::vector<bool>{false});
    EXPECT_FALSE(plc.IsDeviceOnline());
    // A rejected command fails over with the adapter's text alone.
    rig.clock.AdvanceMs(14999);
    rig.Settle();
    EXPECT_TRUE(rig.TakeSent().empty());
    rig.clock.AdvanceMs(1);
    rig.Settle();
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{S7ConfigureRequest});
    rig.Answer(Cat({0x01, 0x03, 0x02}, Text("E=0315")));
    ASSERT_EQ(rig.channel->m_States.size(), 4u);
    EXPECT_EQ(rig.channel->m_States[3].m_Text, "Error 0315: MPI address error");
}

TEST(SiemensS7MPIChannel, AbsentPLCGoesOfflineWithoutText)
{
    MpiRig rig;
    TestMPIPLC& plc = rig.AddPLC("Plant.PLC", 2);
    rig.Connected();
    rig.TakeSent();
    rig.Answer(Cat({0x01, 0x03, 0x02}, Text("V00.79")));
    rig.TakeSent();
    rig.Answer({0x00, 0x0D, 0x14, 0x00, 0x80});
    EXPECT_TRUE(rig.Logged("Application layer Disconnect - PLC at address 2 is not present"));
    EXPECT_TRUE(rig.TakeSent().empty());
    EXPECT_FALSE(plc.IsDeviceOnline());
    // The kit's plain off-line text, no error of the connect.
    EXPECT_EQ(plc.GetDeviceStateText(), "Offline");
}

TEST(SiemensS7MPIChannel, RemovingAnOnlinePLCDisconnectsIt)
{
    MpiRig rig;
    TestMPIPLC& plc = rig.AddPLC("Plant.PLC", 2);
    rig.Connected();
    rig.TakeSent();
    rig.Answer(Cat({0x01, 0x03, 0x02}, Text("V00.79")));
    rig.TakeSent();
    rig.Answer({0x00, 0x0D, 0x14, 0x03, 0xD0});
    rig.Answer({0x00, 0x0C, 0x14, 0x03, 0x05, 0x01});
    rig.AnswerMpi(NegotiatedPDU);
    rig.AnswerMpi([](uint16_t reference) {
        return AckPDU(reference, {0x04, 0x01}, Cat({0xFF, 0x04, 0x00, 0xA0}, S7Model("CPU 224 REL 02.01")));
    });
    ASSERT_TRUE(plc.IsDeviceOnline());
    rig.TakeSent();
    rig.OnTask([&] {
        rig.channel->DetachChild(&plc);
        plc.RemoveFromParent(TagConfigChangeClientEdit);
    });
    EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"00 0C 03 14 80"});
}

} // namespace ZV_TEST_FILE_ID
