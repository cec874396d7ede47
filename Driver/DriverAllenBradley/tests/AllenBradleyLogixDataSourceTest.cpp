// The Logix tag data source against the controller model: shared reads of a
// symbol, fragmented reads, qualities by completion, the split of a
// structure that cannot be read whole, value decoding, writes and their
// refusals, and the Write Tag, Read Tag and Set Clock requests as bytes.
#include "AllenBradleyDeviceErrors.h"
#include "AllenBradleyIODataSourceLogixTags.h"
#include "AllenBradleyLogixControllerModel.h"
#include "AllenBradleyTransLogixReadClassAC.h"
#include "AllenBradleyTransLogixTagServices.h"
#include "AllenBradleyTransactionRunner.h"
#include "ClientAccessContext.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVTestDissector.h"
#include "ZVTestNodePackage.h"
#include "ZVTestProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;
using namespace ab_logix_model;
using driver_kit_testing::RecordingCallback;

// The device side of the data source: transactions are kept for the test
// to run, log lines recorded.
class FakeLogixHost : public AllenBradleyLogixTagHost {
public:
    // The getters hand out this object's own members by reference or pointer, so the host must
    // outlive the source and the transactions made with them.
    TransactionHost& GetLogixTransactionHost() override { return m_Host; }
    TagIdentification const& GetLogixDeviceIdentification() const override { return m_Id; }
    AllenBradleyProtocolParameters const& GetLogixProtocolParameters() const override { return m_Parameters; }
    CAllenBradleyTNS* GetLogixTNS() override { return &m_TNS; }
    // Takes ownership of the raw pointer. Both lists grow together, so m_Priorities[i] belongs to
    // m_Queued[i]. Nothing is run here: a test takes the transaction from m_Queued, runs it
    // against chosen replies and hands it back to the source.
    void QueueLogixTransaction(CChannelTrans* transaction, int priority) override
    {
        m_Queued.emplace_back(transaction);
        m_Priorities.push_back(priority);
    }
    // Accepts any command, so a refusal seen in these tests comes from the source itself.
    bool CanProcessLogixCommand(TaskQueueReqTagCommand*) override { return true; }
    void LogixLog(int, std::string const& text) override { m_Log.push_back(text); }

    // Compares whole lines; a part of a logged line does not match.
    bool Logged(std::string const& text) const
    {
        return std::find(m_Log.begin(), m_Log.end(), text) != m_Log.end();
    }

    // Members are destroyed in reverse order, so the transactions in m_Queued go before the TNS,
    // the parameters and the transaction host declared above them.
    CFakeTransactionHost m_Host;
    TagIdentification m_Id{1, 1};
    AllenBradleyProtocolParameters m_Parameters = LogixParameters();
    CAllenBradleyTNS m_TNS;
    std::vector<std::unique_ptr<CChannelTrans>> m_Queued;
    std::vector<int> m_Priorities;
    std::vector<std::string> m_Log;
};

// Converts a copy, because the conversion changes the value's type in place and DecodeValue checks
// the original's type after calling this. A value that cannot be converted gives "?".
std::string Text(CValue const& value)
{
    CValue copy = value;
    COutputLogToRawList discarded;
    CErrorLog log(&discarded);
    ErrorLocationNull where;
    if (!copy.ChangeTypeToDisplayWString(nullptr, log, where))
        return "?";
    std::string text;
    copy.GetStringValue(text);
    return text;
}

// A source with its host, and the points attached to it. The source is built on host, so host has
// to be declared ahead of it.
struct SourceRig {
    CRecordingCollection collection;
    FakeLogixHost host;
    AllenBradleyIODataSourceLogixTags source{host};
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    // Without metadata the source has no symbol list yet, the state before a listing has arrived.
    explicit SourceRig(bool withMetadata = true)
    {
        if (withMetadata)
            source.SetLogixTagMetadata(ListController());
    }
    ~SourceRig()
    {
        // The points member is declared last and therefore destroyed first. Detaching here, while
        // source and points both still exist, keeps the source from holding pointers to destroyed
        // points.
        for (auto const& point : points)
            source.DetachIODataTag(point.get());
    }
    CFakeIOPoint* Add(std::string const& item)
    {
        // Points are named Plant.P0, Plant.P1 and so on. The rig owns them; the returned pointer
        // stays valid when the vector grows, since only the unique_ptr moves.
        points.push_back(CFakeIOPoint::Create(collection, "Plant.P" + std::to_string(points.size()), 32));
        source.AttachIODataTag(points.back().get(), item);
        return points.back().get();
    }
    // Reads the point's value as text, with quality and status.
    std::string Read(CFakeIOPoint* point, uint16_t* quality = nullptr, int* code = nullptr)
    {
        CValue value;
        CValueQualityTimestampStatus vqts;
        // The status comes from the return value and the quality from vqts. Either out parameter
        // may be null when a test does not need it.
        int const status = source.IOReadVMValue(point, value, vqts);
        if (quality != nullptr)
            *quality = vqts.m_Quality;
        if (code != nullptr)
            *code = status;
        return Text(value);
    }
    std::vector<std::string> SymbolNames() const
    {
        std::vector<std::string> names;
        // Keeps the source's own order, which the tests compare as well as the names.
        for (auto const& symbol : source.GetLogixSymbols())
            names.push_back(symbol->PrintAddress());
        return names;
    }
};

Bytes Le(uint64_t value, unsigned int count)
{
    Bytes bytes;
    PutLE(bytes, value, count);
    return bytes;
}

// Tank's 116 bytes with Level 1.5, Alarm (bit 3 of byte 4) set, Data[2] =
// -7, Valve.Open set and Valve.Pos 300.
Bytes TankBytes()
{
    // The offsets follow the template: Data starts at 8, so Data[2] is at 8 + 2 x 4 = 16, and
    // Valve starts at 20, so Pos is at 20 + 2 = 22. 300 is 0x012C, stored as 2C 01. The two memcpy
    // calls give the controller's byte order on a little-endian machine.
    Bytes bytes(116, 0);
    float const level = 1.5f;
    std::memcpy(bytes.data(), &level, 4);
    bytes[4] = 0x08;
    int32_t const data2 = -7;
    std::memcpy(bytes.data() + 16, &data2, 4);
    bytes[20] = 0x01;
    bytes[22] = 300 & 0xFF;
    bytes[23] = 300 >> 8;
    return bytes;
}

TEST(AllenBradleyLogixDataSource, MembersOfOneStructureShareAFragmentedRead)
{
    // Three points lead to one symbol and one read. The second item is written "tank" and still
    // joins the symbol "Tank", so names match without regard to case, and the request carries the
    // listing's spelling.
    SourceRig rig;
    CFakeIOPoint* level = rig.Add("Tank.Level");
    CFakeIOPoint* pos = rig.Add("tank.Valve.Pos");
    CFakeIOPoint* alarm = rig.Add("Tank.Alarm");
    EXPECT_EQ(rig.SymbolNames(), std::vector<std::string>{"Tank"});
    EXPECT_EQ(rig.source.StartIODataSourceReadTransactions(nullptr), 1u);
    // A read is pending: the next cycle queues nothing.
    EXPECT_EQ(rig.source.StartIODataSourceReadTransactions(nullptr), 0u);
    ASSERT_EQ(rig.host.m_Queued.size(), 1u);
    EXPECT_EQ(rig.host.m_Priorities[0], 0);
    CChannelTrans& read = *rig.host.m_Queued[0];
    EXPECT_EQ(read.GetTransactionName(), "Read Logix Tag 'Tank'");

    Bytes const tank = TankBytes();
    // Each part repeats the four-byte structure prefix, A0 02 and the handle, ahead of its data:
    // 60 bytes in the first part and 56 in the second. Status 0x06 on the first reply says that
    // more follows.
    Bytes first = Join({Le(0x02A0, 2), Le(0x1F01, 2), Bytes(tank.begin(), tank.begin() + 60)});
    Bytes second = Join({Le(0x02A0, 2), Le(0x1F01, 2), Bytes(tank.begin() + 60, tank.end())});
    TransactionRun const run =
        RunTransaction(read, {{CipReply(0x4C, 0x06, first), false}, {CipReply(0x52, 0, second), false}});
    ASSERT_TRUE(run.m_bFinished);
    ASSERT_EQ(run.m_Sent.size(), 2u);
    EXPECT_EQ(CipOf(run.m_Sent[0]), "4C 03 91 04 54 61 6E 6B 01 00");
    // The offset 3C is 60: it counts the data received so far without the four prefix bytes.
    // Counting them would skip four bytes of the structure.
    EXPECT_EQ(CipOf(run.m_Sent[1]), "52 03 91 04 54 61 6E 6B 01 00 3C 00 00 00");
    EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
    // Running the transaction only collects the bytes. This call takes them over into the symbol,
    // so the values can be read and the symbol may be queued again.
    EXPECT_TRUE(rig.source.ProcessIODataSourceCompletedTransaction(&read));
    uint16_t quality = 0;
    EXPECT_EQ(rig.Read(level, &quality), "1.5");
    EXPECT_EQ(quality, 192);
    EXPECT_EQ(rig.Read(pos), "300");
    EXPECT_EQ(rig.Read(alarm), "TRUE");
    // Read again once the first read completed.
    EXPECT_EQ(rig.source.StartIODataSourceReadTransactions(nullptr), 1u);

    CTagStatusReport report;
    rig.source.GetIODataSourceTagStatusReport(report);
    bool found = false;
    // The report has other lines too, so the test looks for this one instead of expecting a place
    // for it.
    for (CTagStatusReport::StatusLine const& line : report.GetLines())
        found |= line.m_Label == "Logix Var 1" && line.m_Value == "Tank, 3 tags";
    EXPECT_TRUE(found);
    // The test attaches the points to the source only, which the base's
    // check reports; the symbols' own lists must hold.
    COutputLogToString log;
    rig.source.ValidateIODataSource(log);
    EXPECT_EQ(log.GetOutputLog().find("associated logix symbol"), std::string::npos) << log.GetOutputLog();
}

TEST(AllenBradleyLogixDataSource, StructureReplyWithoutPrefix)
{
    // The reply names type CA, a REAL, where the structure prefix A0 02 is required. The
    // transaction fails with a format error even though the service succeeded with status 0.
    SourceRig rig;
    rig.Add("Tank.Level");
    rig.source.StartIODataSourceReadTransactions(nullptr);
    CChannelTrans& read = *rig.host.m_Queued.at(0);
    RunTransaction(read, {{CipReply(0x4C, 0, Join({Le(0x00CA, 2), Le(0, 4)})), false}});
    EXPECT_EQ(read.GetCompletionCode(), TagCompletionReplyFormatError);
    EXPECT_EQ(read.GetErrorText(), "Standard structure prefix missing");
}

TEST(AllenBradleyLogixDataSource, QualityByCompletion)
{
    // The completion code of the read, then the quality and status the point must show. The two
    // vary separately: codes 12 and 19 share quality 4 but give status 6 and 10, and codes 11 and
    // 16 lower the quality while the status stays 0.
    struct Case {
        uint8_t m_Code;
        uint16_t m_Quality;
        int m_Status;
    } const cases[] = {{0, 192, 0}, {11, 24, 0}, {12, 4, 6}, {13, 12, 10}, {16, 24, 0}, {19, 4, 10}};
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.m_Code));
        // A fresh rig for each code, so that no value or quality from the case before can show
        // through.
        SourceRig rig;
        CFakeIOPoint* count = rig.Add("Count");
        rig.source.StartIODataSourceReadTransactions(nullptr);
        CChannelTrans& read = *rig.host.m_Queued.at(0);
        // Code 0 needs a real reply with a value, here a DINT of 42. The other codes are set
        // directly on the transaction and nothing is sent.
        if (c.m_Code == 0)
            RunTransaction(read, {{CipReply(0x4C, 0, Join({Le(0xC4, 2), Le(42, 4)})), false}});
        else
            read.FailTransaction(c.m_Code, "failed");
        rig.source.ProcessIODataSourceCompletedTransaction(&read);
        uint16_t quality = 0;
        int status = -1;
        std::string const value = rig.Read(count, &quality, &status);
        EXPECT_EQ(quality, c.m_Quality);
        EXPECT_EQ(status, c.m_Status);
        if (c.m_Code == 0)
            EXPECT_EQ(value, "42");
    }
}

TEST(AllenBradleyLogixDataSource, ConfigurationErrors)
{
    SourceRig rig;
    // Four ways for an item to fail: a name not in the listing, an array without an index, a
    // member of a plain DINT, and text that does not parse. None creates a symbol, so there is
    // nothing to read, and each point reports its own code.
    CFakeIOPoint* missing = rig.Add("Nothing");
    CFakeIOPoint* dimensions = rig.Add("Speeds");
    CFakeIOPoint* member = rig.Add("Count.X");
    CFakeIOPoint* unparsed = rig.Add("!");
    EXPECT_TRUE(rig.SymbolNames().empty());
    EXPECT_EQ(rig.source.StartIODataSourceReadTransactions(nullptr), 0u);
    int code = 0;
    uint16_t quality = 0;
    rig.Read(missing, &quality, &code);
    EXPECT_EQ(code, 22);
    EXPECT_EQ(quality, 4);
    rig.Read(dimensions, &quality, &code);
    EXPECT_EQ(code, 24);
    rig.Read(member, &quality, &code);
    EXPECT_EQ(code, 26);
    rig.Read(unparsed, &quality, &code);
    EXPECT_EQ(code, 6);
    EXPECT_STREQ(rig.source.TranslateTagConfigurationErrorCode(22), "The variable was not found in the Logix PLC");

    // With no metadata even a correct item cannot be resolved; it gets code 21 instead of the "not
    // found" code 22.
    SourceRig empty(false);
    CFakeIOPoint* early = empty.Add("Count");
    empty.Read(early, &quality, &code);
    EXPECT_EQ(code, 21);
    // The listing arrives: the point resolves and its symbol is read.
    empty.source.SetLogixTagMetadata(ListController());
    // Code 0 here means that the item is resolved. No read has been queued yet, so it says nothing
    // about a value having arrived.
    empty.Read(early, &quality, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(empty.source.StartIODataSourceReadTransactions(nullptr), 1u);
}

// Tank cannot be read whole (0x0F): its members with data points become
// symbols of their own and are read at once; the others are dropped.
TEST(AllenBradleyLogixDataSource, StructureWithoutExternalAccessIsSplit)
{
    // Pos and Open both lie in Valve, so after the split they share the symbol Tank.Valve and one
    // read, while Level gets its own.
    SourceRig rig;
    CFakeIOPoint* level = rig.Add("Tank.Level");
    CFakeIOPoint* pos = rig.Add("Tank.Valve.Pos");
    CFakeIOPoint* open = rig.Add("Tank.Valve.Open");
    rig.source.StartIODataSourceReadTransactions(nullptr);
    // The reference stays good when the split queues more transactions: the vector moves its
    // unique_ptrs, not the transactions.
    CChannelTrans& read = *rig.host.m_Queued.at(0);
    read.FailTransactionBecauseOfDeviceError(AllenBradleyErrorCIPGeneralStatus(0x0F, false, 0));
    // Processing the failed read does the split and queues the new reads in the same call.
    // m_Queued then holds the failed read of Tank at 0, Tank.Level at 1 and Tank.Valve at 2.
    EXPECT_TRUE(rig.source.ProcessIODataSourceCompletedTransaction(&read));
    EXPECT_EQ(rig.SymbolNames(), (std::vector<std::string>{"Tank.Level", "Tank.Valve"}));
    EXPECT_TRUE(rig.host.Logged(
        "Logix Symbol 'Tank' has a data member with ExternalAccess = 'None'.  Attempting workaround..."));
    EXPECT_TRUE(rig.host.Logged("The declared type is 'Tank'..."));
    // Six counts every member definition of Tank, including the SINT host of the Alarm bit and the
    // members without points.
    EXPECT_TRUE(rig.host.Logged("Splitting into 6 members"));
    EXPECT_TRUE(rig.host.Logged("Logix Symbol 'Tank.Alarm' has no tag references"));
    ASSERT_EQ(rig.host.m_Queued.size(), 3u);
    CChannelTrans& valve = *rig.host.m_Queued[2];
    EXPECT_EQ(valve.GetTransactionName(), "Read Logix Tag 'Tank.Valve'");
    // Offsets now count from Valve and not from Tank: byte 0 carries Open in bit 0, and Pos is the
    // 2C 01 at byte 2, which is 300. The handle in the prefix is Valve's own, 0x1F02.
    TransactionRun const run = RunTransaction(
        valve, {{CipReply(0x4C, 0, Join({Le(0x02A0, 2), Le(0x1F02, 2), Bytes{0x01, 0x00, 0x2C, 0x01}})), false}});
    // The path is seven words: 91 04 and "Tank" take 6 bytes, 91 05 and "Valve" take 7 plus a pad
    // byte to reach an even length, 14 bytes together.
    EXPECT_EQ(CipOf(run.m_Sent[0]), "4C 07 91 04 54 61 6E 6B 91 05 56 61 6C 76 65 00 01 00");
    rig.source.ProcessIODataSourceCompletedTransaction(&valve);
    EXPECT_EQ(rig.Read(pos), "300");
    EXPECT_EQ(rig.Read(open), "TRUE");
    int code = -1;
    // The read of Tank.Level is still waiting in the queue; code 0 shows that the split left the
    // point with a valid configuration.
    rig.Read(level, nullptr, &code);
    EXPECT_EQ(code, 0);
    // The test attaches the points to the source only, which the base's
    // check reports; the symbols' own lists must hold.
    COutputLogToString log;
    rig.source.ValidateIODataSource(log);
    EXPECT_EQ(log.GetOutputLog().find("associated logix symbol"), std::string::npos) << log.GetOutputLog();
}

TEST(AllenBradleyLogixDataSource, DecodeValue)
{
    // Type info for a plain type: the first field is 0, where the structures below have 1, and the
    // size is looked up from the code.
    auto type = [](uint16_t code) {
        return AllenBradleyLogixTypeInfo{0, code, 0, AllenBradleyLogixType::GetBuiltinTypeSize(code)};
    };
    double const pi = 3.25;
    Bytes lreal(8);
    std::memcpy(lreal.data(), &pi, 8);
    // One length byte and 80 characters. The length 200 claims more than the buffer holds, so
    // decoding has to cap it before copying.
    Bytes shortString(81, 'x');
    shortString[0] = 200;   // more than the 80 characters there is room for
    // Four length bytes leave 84 for characters, of which a STRING uses at most 82. 0x01F4 is 500,
    // so the claimed length runs far past the data.
    Bytes string(88, 'y');
    string[0] = 0xF4;
    string[1] = 0x01;   // 500
    string[2] = string[3] = 0;
    // m_Bit is a bit number within the byte at m_Offset, or -1 when the whole value is meant. When
    // m_Ok is false, the text and type are not compared.
    struct Case {
        char const* m_What;
        Bytes m_Data;
        AllenBradleyLogixTypeInfo m_Type;
        bool m_IsString;
        uint32_t m_Offset;
        int m_Bit;
        bool m_Ok;
        std::string m_Text;
        ElementaryType m_ValueType;
    };
    // Multi-byte values are little-endian: 1, 2, 3, 4 is 0x04030201 = 67305985, and 00 80 as INT
    // is -32768. Without a bit number a nonzero byte is TRUE, as 2 is here; with one, only that
    // bit counts, so bit 3 of 0xF7 is FALSE.
    std::vector<Case> const cases = {
        {"BOOL byte", {0, 2}, type(0xC1), false, 1, -1, true, "TRUE", ET_BOOL},
        {"BOOL bit clear", {0xF7}, type(0xC1), false, 0, 3, true, "FALSE", ET_BOOL},
        {"SINT", {0xFF}, type(0xC2), false, 0, -1, true, "-1", ET_SINT},
        {"INT", {0x00, 0x80}, type(0xC3), false, 0, -1, true, "-32768", ET_INT},
        {"DINT", {1, 2, 3, 4}, type(0xC4), false, 0, -1, true, "67305985", ET_DINT},
        {"LINT", Le(static_cast<uint64_t>(-5LL), 8), type(0xC5), false, 0, -1, true, "-5", ET_LINT},
        {"USINT", {0xFF}, type(0xC6), false, 0, -1, true, "255", ET_USINT},
        {"UINT", {0xFF, 0xFF}, type(0xC7), false, 0, -1, true, "65535", ET_UINT},
        {"UDINT", {0xFF, 0xFF, 0xFF, 0xFF}, type(0xC8), false, 0, -1, true, "4294967295", ET_UDINT},
        {"ULINT", Le(~0ull, 8), type(0xC9), false, 0, -1, true, "18446744073709551615", ET_ULINT},
        {"REAL", Le(0x3FC00000, 4), type(0xCA), false, 0, -1, true, "1.5", ET_REAL},
        {"LREAL", lreal, type(0xCB), false, 0, -1, true, "3.25", ET_LREAL},
        {"BYTE", {0x80}, type(0xD1), false, 0, -1, true, "128", ET_USINT},
        {"WORD", {0x01, 0x80}, type(0xD2), false, 0, -1, true, "32769", ET_UINT},
        {"DWORD", {0, 0, 0, 0x80}, type(0xD3), false, 0, -1, true, "2147483648", ET_UDINT},
        {"LWORD", Le(1ull << 63, 8), type(0xD4), false, 0, -1, true, "9223372036854775808", ET_ULINT},
        {"SHORT_STRING capped at 80", shortString, type(0xDA), false, 0, -1, true, std::string(80, 'x'), ET_STRING},
        {"STRING capped at 82", string, {1, 0x0FCE, 0x200, 88}, true, 0, -1, true, std::string(82, 'y'), ET_STRING},
        {"a structure that is no string", string, {1, 0x0FCE, 0x200, 88}, false, 0, -1, false, "", ET_UNDEFINED},
        {"a DINT past the data", {1, 2, 3}, type(0xC4), false, 0, -1, false, "", ET_UNDEFINED},
        {"an offset past the data", {1, 2, 3, 4}, type(0xC4), false, 4, -1, false, "", ET_UNDEFINED},
        {"an unknown type", {1}, type(0xE0), false, 0, -1, false, "", ET_UNDEFINED},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        CValue value;
        EXPECT_EQ(AllenBradleyIODataSourceLogixTags::DecodeValue(c.m_Data, c.m_Type, c.m_IsString, c.m_Offset, c.m_Bit,
                                                                 value),
                  c.m_Ok);
        // A refused decode leaves nothing to compare, so the text and type checks are skipped.
        if (!c.m_Ok)
            continue;
        EXPECT_EQ(Text(value), c.m_Text);
        EXPECT_EQ(value.GetType(), c.m_ValueType);
    }
}

// A write command for Plant.P0 that reports to callback, which must outlive it. The caller holds a
// reference and has to give it back with Release.
TaskQueueReqTagCommand* NewCommand(RecordingCallback& callback)
{
    CClientAccessContext const context("Operator",
                                       CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
    return new TaskQueueReqTagCommand(context, "Plant.P0", "WriteValue", 0, nullptr, &callback,
                                      TagRequestCallbackArg{nullptr, 1, 0});
}

TEST(AllenBradleyLogixDataSource, Writes)
{
    // One write: either the exact bytes it must send, or the message with which it must be
    // refused. m_Text selects the text entry point instead of the one for values.
    struct Case {
        char const* m_What;
        char const* m_Item;     // null: a point the source does not know
        CValue m_Value;
        bool m_Text;
        std::string m_Request;  // the CIP request, or the message of a refusal
        unsigned int m_Zeros = 0;   // zero bytes that end the request
    };
    // The bytes are the service, the path length in words, the path, the type, a count of 1 and
    // the data. Tanks[1].Valve.Pos has 8 + 2 + 8 + 6 = 24 path bytes, hence 0C, and -2 becomes FE
    // FF. A SHORT_STRING sends its whole room: the length 2, "Hi" and 78 zeros make up the 80
    // characters.
    std::vector<Case> const cases = {
        {"12.0 to a DINT", "Count", CValue(12.0), false, "4D 04 91 05 43 6F 75 6E 74 00 C4 00 01 00 0C 00 00 00"},
        // A fraction is refused, never rounded into a DINT.
        {"12.5 to a DINT", "Count", CValue(12.5), false, "the value 12.5 cannot be written as DINT"},
        {"a BOOL member", "Tank.Alarm", CValue(true), false,
         "4D 07 91 04 54 61 6E 6B 91 05 41 6C 61 72 6D 00 C1 00 01 00 01"},
        {"an INT member", "Tanks[1].Valve.Pos", CValue(short{-2}), false,
         "4D 0C 91 05 54 61 6E 6B 73 00 28 01 91 05 56 61 6C 76 65 00 91 03 50 6F 73 00 C3 00 01 00 FE FF"},
        {"text to a SHORT_STRING", "Msg", CValue("Hi", ET_WSTRING), true,
         "4D 03 91 03 4D 73 67 00 DA 00 01 00 02 48 69", 78},
        {"no such point", nullptr, CValue(1), false,
         "Internal logic error: The tag is not present in the Logix tag map."},
        {"a configuration error", "Nothing", CValue(1), false,
         "Tag configuration is not valid: The variable was not found in the Logix PLC"},
        {"a value to a structure", "Tank", CValue(1), false, "The data type 1F01h is not supported."},
        {"text to a DINT", "Count", CValue("1", ET_WSTRING), true, "The data type C4h is not supported."},
        {"text that is no number", "Count", CValue("x", ET_WSTRING), false,
         "The write value could not be converted to a type suitable for the Logix Tag."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        SourceRig rig;
        CFakeIOPoint* point = c.m_Item != nullptr ? rig.Add(c.m_Item) : nullptr;
        std::unique_ptr<CFakeIOPoint> stranger;
        // This point is never attached to the source, which makes it unknown there. It is created
        // with the rig's collection and destroyed before the rig.
        if (point == nullptr) {
            stranger = CFakeIOPoint::Create(rig.collection, "Plant.Stranger", 32);
            point = stranger.get();
        }
        RecordingCallback callback;
        TaskQueueReqTagCommand* request = NewCommand(callback);
        bool finished;
        if (c.m_Text) {
            std::string text;
            c.m_Value.GetStringValue(text);
            finished = rig.source.IOWriteWSTRING(point, text, request);
        } else {
            finished = rig.source.IOWriteVMValue(point, c.m_Value, request);
        }
        // Tells the two uses of m_Request apart: in hex bytes the first blank is at index 2, as in
        // "4D 04", while the messages used here start with a longer word. A message starting with
        // a two-letter word would be taken for a request.
        bool const refused = c.m_Request.find(' ') != 2;
        // A return value of true means that the write ended at once, here by a refusal. False
        // means that a transaction was queued and will finish the command later.
        EXPECT_EQ(finished, refused);
        if (refused) {
            // After a refusal the command is left to the caller, so the test completes it, which
            // leads to the callback, and then drops its reference.
            request->Complete();
            request->Release();
            std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
            EXPECT_NE(done[0].m_Code, 0);
            EXPECT_NE(done[0].m_Messages.find(c.m_Request), std::string::npos) << done[0].m_Messages;
            // A refused write must not leave anything behind that could still reach the
            // controller.
            EXPECT_TRUE(rig.host.m_Queued.empty());
            continue;
        }
        ASSERT_EQ(rig.host.m_Queued.size(), 1u);
        // Writes are queued with priority 4, reads with 0.
        EXPECT_EQ(rig.host.m_Priorities[0], 4);
        CChannelTrans& write = *rig.host.m_Queued[0];
        TransactionRun const run = RunTransaction(write, {{CipReply(0x4D, 0), false}});
        std::string expected = c.m_Request;
        for (unsigned int i = 0; i < c.m_Zeros; ++i)
            expected += " 00";
        EXPECT_EQ(CipOf(run.m_Sent.at(0)), expected);
        EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
        // Destroys the write while the command it was made for still exists; the test's own
        // reference is dropped after that.
        rig.host.m_Queued.clear();
        request->Release();
    }
}

// A STRING structure takes its 32-bit length and at most 82 characters.
TEST(AllenBradleyLogixDataSource, StringWriteIsCut)
{
    SourceRig rig;
    CFakeIOPoint* name = rig.Add("Name");
    // The command may be null: the write is queued all the same, as the return value false shows.
    // Of the 90 characters 82 are kept, which is the 52 in the length field below.
    EXPECT_FALSE(rig.source.IOWriteWSTRING(name, std::string(90, 'z'), nullptr));
    ASSERT_EQ(rig.host.m_Queued.size(), 1u);
    TransactionRun const run = RunTransaction(*rig.host.m_Queued[0], {{CipReply(0x4D, 0), false}});
    std::string const sent = CipOf(run.m_Sent.at(0));
    // 4D, 3 words of path "Name", A0 02 CE 0F, count 1, then 88 bytes.
    EXPECT_EQ(sent.substr(0, 53), "4D 03 91 04 4E 61 6D 65 A0 02 CE 0F 01 00 52 00 00 00");
    // CipOf prints two digits per byte with blanks between, so n bytes give 3n - 1 characters. The
    // head has 2 + 6 + 4 + 2 = 14 bytes.
    EXPECT_EQ(sent.size(), (14u + 88u) * 3 - 1);
}

// Write Tag sizes: overhead 2 x (path words + 3), plus 2 for a structure;
// from 241 bytes of request the data goes in Write Tag Fragmented parts.
TEST(AllenBradleyLogixServices, WriteTagParts)
{
    DataAddressABLogixTag address;
    TextInputZVString in("Count", "DataAddress");
    ASSERT_TRUE(address.ParseAddress(in));   // 4 words of path
    // The size field is 0 here: the parts follow from the length of the data passed in.
    AllenBradleyLogixTypeInfo const structure{1, 0x1234, 0x300, 0};
    // A plain request has 16 bytes of overhead, so 224 bytes of data make 240 and still fit, while
    // 225 make 241 and are split. A fragment adds a four-byte offset, which leaves 240 - 20 = 220
    // bytes per part: 225 gives 220 and 5, 500 gives 220, 220 and 60.
    struct Case {
        unsigned int m_Size;
        std::vector<std::string> m_Heads;   // service and offset of each request
        std::vector<unsigned int> m_Parts;
    } const cases[] = {
        {100, {"4D"}, {100}},
        {224, {"4D"}, {224}},
        {225, {"53 @0", "53 @220"}, {220, 5}},
        {240, {"53 @0", "53 @220"}, {220, 20}},
        {500, {"53 @0", "53 @220", "53 @440"}, {220, 220, 60}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Size);
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        AllenBradleyTransLogixWriteTagService write(host, {1, 1}, LogixParameters(), tns, nullptr, address, 1,
                                                    structure, Bytes(c.m_Size, 0x5A));
        // Path of 4 words and a structure type: 2 x (4 + 3) + 2 = 16.
        EXPECT_EQ(write.GetOverhead(), 16u);
        std::vector<Reply> const replies(c.m_Heads.size(), Reply{CipReply(0x4D, 0), false});
        TransactionRun const run = RunTransaction(write, replies);
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
        ASSERT_EQ(run.m_Sent.size(), c.m_Heads.size());
        for (size_t i = 0; i < run.m_Sent.size(); ++i) {
            std::string const cip = CipOf(run.m_Sent[i]);
            bool const fragmented = c.m_Heads[i][0] == '5';
            EXPECT_EQ(cip.substr(0, 2), c.m_Heads[i].substr(0, 2));
            // These 15 bytes are the same in both services: path length, path, structure type with
            // its handle, and count. The count stays 1 in every fragment, although a fragment
            // carries just a part of the element.
            EXPECT_EQ(cip.substr(3, 44), "04 91 05 43 6F 75 6E 74 00 A0 02 34 12 01 00");
            unsigned int header = 2 + 8 + 4 + 2;
            if (fragmented) {
                // Takes the number after the "@": "53 @220" gives 220, expected on the wire as DC
                // 00 00 00. The upper two bytes are fixed at 0, so offsets in the table must stay
                // below 65536.
                unsigned int const offset = static_cast<unsigned int>(std::stoul(c.m_Heads[i].substr(4)));
                char text[16];
                std::snprintf(text, sizeof text, "%02X %02X 00 00", offset & 0xFF, offset >> 8);
                EXPECT_EQ(cip.substr(48, 11), text);
                header += 4;
            }
            // The length in characters converted back to bytes, which must equal the header plus
            // this part's data.
            EXPECT_EQ((cip.size() + 1) / 3, header + c.m_Parts[i]);
            EXPECT_LE((cip.size() + 1) / 3, 240u);
        }
    }
}

TEST(AllenBradleyLogixServices, SetClock)
{
    IOTxFrameBuffer frame;
    // Each byte of the value is different, so a swapped order would show: the eight bytes go out
    // lowest first after the ten fixed ones.
    AllenBradleyTransLogixSetClock::BuildSetClockRequest(frame, 0x0102030405060708LL);
    EXPECT_EQ(Hex(BytesOf(frame)), "04 02 20 8B 24 01 01 00 06 00 08 07 06 05 04 03 02 01");
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyTransLogixSetClock clock(host, {1, 1}, LogixParameters(), tns, nullptr, false);
    TransactionRun const run = RunTransaction(clock, {{CipReply(0x04, 0), false}});
    EXPECT_EQ(clock.GetTransactionName(), "Logix Set Clock");
    EXPECT_TRUE(clock.IsSuccess()) << clock.GetErrorText();
    // The test passes no time to the transaction, so just the ten bytes ahead of the value are
    // compared.
    EXPECT_EQ(CipOf(run.m_Sent[0]).substr(0, 29), "04 02 20 8B 24 01 01 00 06 00");
}

// The expectation does not stop the test, because a function that returns a value cannot use
// ASSERT. After a parse failure the address is returned as it is and the failure is reported with
// the text.
DataAddressABLogixTag ParseLogix(std::string const& text)
{
    DataAddressABLogixTag address;
    TextInputZVString in(text, "DataAddress");
    EXPECT_TRUE(address.ParseAddress(in)) << text;
    return address;
}

// The requests of the Logix transactions: Read Tag and its fragment, Write
// Tag and its fragment, the listing's three requests, class AC and the
// clock, each in a SendRRData frame.
std::vector<Bytes> LogixRequestFrames()
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    std::vector<Bytes> frames;
    // Begins the transaction and keeps its first request. BeginTransaction comes ahead of building
    // a frame.
    auto first = [&](CChannelTrans& transaction) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BeginTransaction(1);
        transaction.BuildRequestFrame(0, frame, hints);
        frames.push_back(BytesOf(frame));
    };
    // Feeds one reply and keeps the request that follows. It needs a transaction that has been
    // through first, and a reply that leaves something to send; consumed starts as the whole
    // length of the reply.
    auto second = [&](CChannelTrans& transaction, Bytes const& reply) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        IORxFrameByteArray const received(reply.data(), static_cast<unsigned int>(reply.size()));
        MessageHintsReceive receivedHints(0);
        unsigned int consumed = received.GetLength();
        transaction.ProcessReplyFrame(0, receivedHints, received, consumed);
        transaction.BuildRequestFrame(1, frame, hints);
        frames.push_back(BytesOf(frame));
    };
    AllenBradleyLogixTypeInfo const dint{0, 0xC4, 0, 4};
    AllenBradleyLogixTypeInfo const structure{1, 0x1F01, 0x100, 300};
    AllenBradleyTransLogixReadTagService read(host, {1, 1}, LogixParameters(), tns, nullptr,
                                              ParseLogix("Tanks[1].Valve.Pos"), structure);
    first(read);
    // Status 0x06 with 100 bytes of data makes the read ask for the rest with the fragmented
    // service.
    second(read, CipReply(0x4C, 0x06, Join({Le(0x02A0, 2), Le(0x1F01, 2), Bytes(100, 1)})));
    // The names are just parsed here and not looked up in a listing, so an index of 300 is allowed
    // and gives a path element wider than one byte.
    AllenBradleyTransLogixWriteTagService write(host, {1, 1}, LogixParameters(), tns, nullptr,
                                                ParseLogix("Cube[1,2,300]"), 1, dint, Le(12, 4));
    first(write);
    // Path of 3 words: overhead 2 x (3 + 3) + 2 = 14, and 14 + 300 is over 240, so the first
    // request is already a fragment.
    AllenBradleyTransLogixWriteTagService fragments(host, {1, 1}, LogixParameters(), tns, nullptr,
                                                    ParseLogix("Tank"), 1, structure, Bytes(300, 7));
    first(fragments);
    second(fragments, CipReply(0x53, 0));
    AllenBradleyTransLogixReadClassAC classAC(host, {1, 1}, LogixParameters(), tns, nullptr);
    first(classAC);
    AllenBradleyTransLogixSetClock clock(host, {1, 1}, LogixParameters(), tns, nullptr, false);
    first(clock);
    // These builders are static and write just the CIP part, so the frame around it is put
    // together below. The unary plus turns each lambda into a function pointer; without it the
    // three would have different types and could not share one list.
    for (auto build : {+[](IOTxFrameBuffer& f) { AllenBradleyTransLogixListTags::BuildReadSymbolRequest(f, 0x25); },
                       +[](IOTxFrameBuffer& f) { AllenBradleyTransLogixListTags::BuildReadTypesRequest(f, 0x100); },
                       +[](IOTxFrameBuffer& f) {
                           AllenBradleyTransLogixListTags::BuildReadTemplateMembersRequest(f, 0x100, 8, 96);
                       }}) {
        // The listing's requests in the frame of a request above.
        IOTxFrameBuffer cip;
        build(cip);
        // Borrows the first 40 bytes of the first read's frame: the 24-byte encapsulation header
        // and the 16 bytes up to the CIP data. Two lengths in them still describe the old request
        // and have to be replaced.
        Bytes frame(frames[0].begin(), frames[0].begin() + 40);
        Bytes const body = BytesOf(cip);
        frame.insert(frame.end(), body.begin(), body.end());
        uint16_t const items = static_cast<uint16_t>(body.size());
        // Bytes 38 and 39 are the length of the CIP data, bytes 2 and 3 the length of all that
        // follows the 24-byte header. For n bytes of CIP they are n and n + 16, so the second is
        // computed after the body has been added.
        frame[38] = static_cast<unsigned char>(items);
        frame[39] = static_cast<unsigned char>(items >> 8);
        uint16_t const length = static_cast<uint16_t>(frame.size() - 24);
        frame[2] = static_cast<unsigned char>(length);
        frame[3] = static_cast<unsigned char>(length >> 8);
        frames.push_back(frame);
    }
    return frames;
}

TEST(AllenBradleyLogixServices, RequestsDecodeInTshark)
{
    std::vector<Bytes> const frames = LogixRequestFrames();
    ZVDissectorResult const result = ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 44818, "enip",
                                                                {"enip.command", "cip.sc"});
    // Where the dissector cannot be run the test is skipped and not failed.
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    // The loop below asks for a field of packet i, so the counts have to agree before it starts.
    ASSERT_EQ(result.packets.size(), frames.size());
    std::vector<std::string> services;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NE(result.Field(i, "frame.protocols").find("cip"), std::string::npos) << i;
        services.push_back(result.Field(i, "cip.sc"));
    }
    // The order is that in which LogixRequestFrames adds its frames: read and its fragment, write,
    // two write fragments, class AC, clock, then the listing's three requests.
    EXPECT_EQ(services, (std::vector<std::string>{"0x4c", "0x52", "0x4d", "0x53", "0x53", "0x03", "0x04", "0x55",
                                                  "0x03", "0x4c"}));
}

// Read Tag and Write Tag equal what the npm package st-ethernet-ip encodes
// for the same tag names.
TEST(AllenBradleyLogixServices, RequestsEqualAnIndependentEncoder)
{
    std::string why;
    std::string const package = ZVTestNodePackage("ab_node", "st-ethernet-ip", "st-ethernet-ip@2.7.5",
                                                  "the requests are not compared with st-ethernet-ip", why);
    if (package.empty())
        GTEST_SKIP() << why;
    // The value is given twice, as JavaScript source for the other encoder and as bytes for ours,
    // and both must mean the same: -2 as INT is FE FF.
    struct Case {
        char const* m_Name;
        uint16_t m_Type;
        char const* m_Value;   // a JavaScript value
        Bytes m_Bytes;         // the same value as the data source writes it
    };
    // The indexes cover the three widths of an element number: 255 is the largest that fits one
    // byte, 300 needs two and 70000 needs four. The names need not exist in the controller model,
    // since nothing looks them up.
    std::vector<Case> const cases = {
        {"Count", 0xC4, "12", Le(12, 4)},
        {"Tanks[1].Valve.Pos", 0xC3, "-2", Le(0xFFFE, 2)},
        {"Cube[1,2,300]", 0xC4, "-1", Le(0xFFFFFFFF, 4)},
        {"Big[70000]", 0xCA, "1.5", Le(0x3FC00000, 4)},
        {"Tank.Alarm", 0xC1, "true", {1}},
        {"Line_3.Speeds[255]", 0xC2, "5", {5}},
    };
    // With node -e the first extra argument is argv[1], here the package directory.
    std::string script = "const p = process.argv[1];"
                         "const { Tag } = require(p + '/dist/tag');"
                         "const out = [];";
    for (Case const& c : cases) {
        // snprintf cuts a line that does not fit, which would break the script, so the buffer has
        // to grow with longer names or values.
        char line[256];
        std::snprintf(line, sizeof line,
                      "{ const t = new Tag('%s', null, %u);"
                      "out.push(t.generateReadMessageRequest(1).toString('hex'));"
                      "out.push(t.generateReadMessageRequestFrag(60, 1).toString('hex'));"
                      "out.push(t.generateWriteMessageRequest(%s).toString('hex')); }",
                      c.m_Name, c.m_Type, c.m_Value);
        script += line;
    }
    script += "console.log(out.join('\\n'));";
    std::string out;
    // Stops here when node fails and shows its output, since comparing that with our requests
    // would say nothing.
    ASSERT_EQ(ZVTestProcess::Run({"node", "-e", script, package}, out, 30000), 0) << out;

    // Brings our spaced upper-case bytes into the form of toString('hex'): no blanks, lower case.
    auto hex = [](std::string const& spaced) {
        std::string text;
        for (char ch : spaced)
            if (ch != ' ')
                text += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    std::string ours;
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    for (Case const& c : cases) {
        AllenBradleyLogixTypeInfo const type{0, c.m_Type, 0, AllenBradleyLogixType::GetBuiltinTypeSize(c.m_Type)};
        AllenBradleyTransLogixReadTagService read(host, {1, 1}, LogixParameters(), tns, nullptr, ParseLogix(c.m_Name),
                                                  type);
        // Two type bytes and 60 bytes of data: the next request then asks from offset 60, the same
        // offset the script passes to the other encoder.
        Bytes partial = Le(c.m_Type, 2);
        partial.resize(62, 0);
        TransactionRun const run =
            RunTransaction(read, {{CipReply(0x4C, 0x06, partial), false}, {CipReply(0x52, 0, Le(c.m_Type, 2)), false}});
        AllenBradleyTransLogixWriteTagService write(host, {1, 1}, LogixParameters(), tns, nullptr,
                                                    ParseLogix(c.m_Name), 1, type, c.m_Bytes);
        TransactionRun const written = RunTransaction(write, {{CipReply(0x4D, 0), false}});
        // Same order as the script: read, fragment, write, one per line. The last line ends in a
        // line break too, because console.log adds one after the joined text.
        ours += hex(CipOf(run.m_Sent.at(0))) + "\n" + hex(CipOf(run.m_Sent.at(1))) + "\n" +
                hex(CipOf(written.m_Sent.at(0))) + "\n";
    }
    EXPECT_EQ(out, ours);
}

} // namespace ZV_TEST_FILE_ID
