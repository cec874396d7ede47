// The GetRequest and SetRequest transactions against a scripted agent:
// request blocks and encodings, reply decoding into the value map, per-object
// and per-block errors, Reports, and the write replies.
#include "SnmpTransRunner.h"
#include "ASN1Encoding.h"

#include "FakeChannel.h"
#include "SnmpClientTagAgent.h"
#include "SnmpError.h"
#include "SnmpTransGetRequest.h"
#include "SnmpTransWrite.h"
#include "TagCompletionCodes.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTimeInterval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using snmp_test::Bytes;
using snmp_test::Reply;

namespace {

// The tests compare values through this text, which also makes a failed comparison readable. The
// write transaction's name is built from the same text.
std::string Declaration(CValue const& value)
{
    CTextOutputString text;
    value.GetDeclaration(text);
    return text.GetString();
}

// True when any logged line contains the text, so callers give only the part they care about. The
// log is kept in a local so that begin() and end() belong to the same vector.
bool LogHas(CFakeTransactionHost const& host, std::string const& text)
{
    std::vector<std::string> const log = host.GetLog();
    return std::any_of(log.begin(), log.end(), [&](std::string const& line) {
        return line.find(text) != std::string::npos;
    });
}

// An agent that answers every requested object with the value of fill.
template <typename Fill>
auto AnswerEach(Fill fill)
{
    // fill is captured by copy because the returned agent outlives this call. The agent decodes
    // the request, replaces each NULL with fill's encoding and encodes the list again, so objects
    // return in the order they were asked. An empty encoding from fill leaves that binding without
    // a value.
    return [fill](Bytes const& request) {
        std::vector<std::pair<DEREncodedOID, Bytes>> bindings = snmp_test::RequestBindings(request);
        for (auto& [oid, value] : bindings)
            value = fill(oid);
        return Reply{snmp_test::PduResponse, 0, snmp_test::VarBindList(bindings)};
    };
}

// DER for INTEGER 42: tag 2, one content byte, 0x2A.
Bytes Integer42(DEREncodedOID const&)
{
    return {0x02, 0x01, 0x2A};
}

} // namespace

// Checks how objects are split into requests. A request holds at most the block size, and the last
// one takes what is left: 25 objects at a maximum of 10 go out as 10, 10 and 5. Version 0, SNMP
// V1, sends one object at a time whatever the maximum says.
TEST(SnmpTransGetRequest, ObjectsGoOutInBlocksOfOIDAndNull)
{
    struct Row {
        char const* name;
        int snmpVersion;
        uint16_t maxObjects;
        unsigned int objects;
        std::vector<size_t> requestSizes;
    };
    // The first row spells out the vector type because the parentheses matter: (25, 1) is
    // twenty-five ones, whereas {25, 1} would be two requests.
    std::vector<Row> const rows = {
        {"v1 asks one object per request", 0, 10, 25, std::vector<size_t>(25, 1)},
        {"v1 ignores the maximum", 0, 50, 3, {1, 1, 1}},
        {"v2c default", 1, 10, 25, {10, 10, 5}},
        {"v2c maximum 50", 1, 50, 25, {25}},
        {"v3 maximum 10", 2, 10, 10, {10}},
        {"no objects sends nothing", 1, 10, 0, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        SnmpClientTagAgent::Settings settings;
        settings.m_Params.Version = row.snmpVersion;
        settings.m_GetRequestMaxObjects = row.maxObjects;
        CFakeTransactionHost host;
        // The block size comes from the agent's own settings function, so the rule that V1 asks
        // for single objects is tested together with the splitting.
        SnmpTransGetRequest transaction(host, TagIdentification{}, SnmpClientTagAgent::GetPollBlockSize(settings),
                                        nullptr);
        std::vector<DEREncodedOID> const oids = snmp_test::TestOIDs(row.objects);
        for (DEREncodedOID const& oid : oids)
            transaction.AddOID(oid);

        snmp_test::Run const run = snmp_test::RunTransaction(transaction, AnswerEach(Integer42));

        EXPECT_TRUE(run.m_bFinished);
        EXPECT_TRUE(transaction.IsSuccess());
        // With no objects BeginTransaction returns false. The runner then reports the run as
        // finished with no requests, and the transaction still counts as a success.
        EXPECT_EQ(run.m_bBegun, row.objects != 0);
        std::vector<size_t> sizes;
        std::vector<DEREncodedOID> asked;
        for (size_t i = 0; i < run.m_Requests.size(); ++i) {
            // PDU type 0 is GetRequest, read from the first hint the transaction sets for the link
            // stack.
            EXPECT_EQ(run.m_PduTypes[i], 0);
            auto const bindings = snmp_test::RequestBindings(run.m_Requests[i]);
            sizes.push_back(bindings.size());
            for (auto const& [oid, value] : bindings) {
                // 05 00 is the DER NULL that stands in for the value in a request.
                EXPECT_EQ(value, (Bytes{0x05, 0x00}));
                asked.push_back(oid);
            }
        }
        EXPECT_EQ(sizes, row.requestSizes);
        std::vector<DEREncodedOID> expected = oids;
        // Objects are asked in the order of DEREncodedOID::Compare, not in the order they were
        // added, so the expected list is sorted the same way.
        std::sort(expected.begin(), expected.end(), DEREncodedOID::Compare());
        EXPECT_TRUE(asked == expected);
        // Quality 192 goes with a value that was received; in these tests an object in error has 4
        // and one still waiting has 32.
        for (auto const& [oid, entry] : transaction.GetValueMap().GetValues()) {
            EXPECT_EQ(entry.m_Quality, 192);
            EXPECT_EQ(Declaration(entry.m_Value), Declaration(CValue(42)));
        }
    }
}

// Requests are byte for byte what the link stack's DER encoder makes of the
// same bindings, across the short and long length forms of the OID, the
// binding and the list.
TEST(SnmpTransGetRequest, RequestsMatchTheDEREncoder)
{
    struct Row {
        char const* name;
        unsigned int oidLength; // content bytes of each OID
        unsigned int objects;
        unsigned int blockSize;
    };
    // DER writes a length up to 127 in one byte, from 128 in two and from 256 in three. An OID of
    // 9 content bytes takes 11, with the NULL 13, and its binding 15 in all; so 3 objects make a
    // list of 45 bytes, 12 make 180 and 50 make 750. An OID of 124 bytes takes 126, and the NULL
    // brings the binding's content to exactly 128. The last row also splits 3 objects into blocks
    // of 2 and 1.
    std::vector<Row> const rows = {
        {"short forms", 9, 3, 10},         {"list of 128 bytes and more", 9, 12, 12},
        {"list of 256 bytes and more", 9, 50, 50}, {"binding of 128 bytes and more", 124, 2, 10},
        {"OID of 128 bytes", 128, 3, 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        SnmpTransGetRequest transaction(host, TagIdentification{}, row.blockSize, nullptr);
        for (unsigned int i = 0; i < row.objects; ++i) {
            std::vector<unsigned char> content(row.oidLength, 0x01);
            // 0x2B encodes the leading 1.3 (1 * 40 + 3). Each 0x01 after it is a whole arc, and
            // the last byte makes the OIDs distinct. With at most 50 objects it stays below 0x80,
            // so it never reads as an arc that continues.
            content[0] = 0x2B;
            content.back() = static_cast<unsigned char>(i);
            DEREncodedOID oid;
            ASSERT_TRUE(oid.SetData(content.data(), row.oidLength));
            transaction.AddOID(oid);
        }

        snmp_test::Run const run = snmp_test::RunTransaction(transaction, AnswerEach(Integer42));

        ASSERT_TRUE(run.m_bFinished);
        size_t asked = 0;
        for (Bytes const& request : run.m_Requests) {
            auto const bindings = snmp_test::RequestBindings(request);
            asked += bindings.size();
            // The expected bytes are built from the bindings decoded out of the request itself, so
            // a difference can only lie in the encoding, not in which objects were chosen.
            ASN1EncoderDER encoder;
            encoder.BeginSequence();
            for (auto const& [oid, value] : bindings) {
                encoder.BeginSequence();
                encoder.AddObjectIdentifier(oid);
                encoder.AddNull();
                encoder.End();
            }
            encoder.End();
            EXPECT_EQ(request, snmp_test::EncoderBytes(encoder));
        }
        // Closes a gap in the comparison above: objects that were never sent, or bindings that did
        // not parse, would otherwise go unnoticed.
        EXPECT_EQ(asked, row.objects);
    }
}

TEST(SnmpTransGetRequest, ReplyValuesAndObjectErrors)
{
    struct Row {
        char const* name;
        Bytes value; // empty: the binding has no value
        CValue expected;
        uint16_t quality;
        uint8_t error;
        uint8_t subCode;
        char const* logged;
    };
    // The largest 64-bit value takes nine content bytes: INTEGER contents are two's complement, so
    // without the leading 0x00 the eight 0xFF bytes would read as -1.
    Bytes const counter64Max = {0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Worked values: FF 38 is 65336 - 65536 = -200, and TimeTicks count hundredths of a second, so
    // 0x64 = 100 ticks become a TIME of 1000 ms. For an exception the subcode is its number, the
    // low bits of the tag 0x80 to 0x82; for an unsupported type it is the tag byte itself. An
    // IpAddress must have exactly four bytes, otherwise it is treated like an unsupported type.
    std::vector<Row> const rows = {
        {"INTEGER", {0x02, 0x01, 0x2A}, CValue(42), 192, 0, 0, "= 42"},
        {"negative INTEGER", {0x02, 0x02, 0xFF, 0x38}, CValue(-200), 192, 0, 0, nullptr},
        {"OCTET STRING", {0x04, 0x03, 'a', 'b', 'c'}, CValue("abc", ET_WSTRING), 192, 0, 0, nullptr},
        {"OCTET STRING of UTF-8", {0x04, 0x03, 'h', 0xC3, 0xA9}, CValue("h\xC3\xA9", ET_WSTRING), 192, 0, 0, nullptr},
        {"OBJECT IDENTIFIER", {0x06, 0x03, 0x2B, 0x06, 0x01}, CValue("1.3.6.1", ET_WSTRING), 192, 0, 0, nullptr},
        {"IpAddress", {0x40, 0x04, 10, 0, 0, 1}, CValue("10.0.0.1", ET_WSTRING), 192, 0, 0, nullptr},
        {"Counter32 top", {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, CValue(4294967295u), 192, 0, 0, nullptr},
        {"Gauge32", {0x42, 0x01, 0x07}, CValue(7u), 192, 0, 0, nullptr},
        {"TimeTicks", {0x43, 0x01, 0x64}, CValue(1000LL, ET_TIME), 192, 0, 0, nullptr},
        {"Counter64 top", counter64Max, CValue(18446744073709551615ULL, ET_ULINT), 192, 0, 0, nullptr},
        {"noSuchObject", {0x80, 0x00}, CValue(), 4, 29, 0, "VarBind Exception 0 - No Such Object"},
        {"noSuchInstance", {0x81, 0x00}, CValue(), 4, 29, 1, "VarBind Exception 1 - No Such Instance"},
        {"endOfMibView", {0x82, 0x00}, CValue(), 4, 23, 2, "VarBind Exception 2 - End of MIB View"},
        {"Opaque", {0x44, 0x02, 0x01, 0x02}, CValue(), 4, 24, 0x44, "Unsupported Type 0x44"},
        {"NULL", {0x05, 0x00}, CValue(), 4, 24, 0x05, "Unsupported Type 0x05"},
        {"IpAddress of 3 bytes", {0x40, 0x03, 10, 0, 0}, CValue(), 4, 24, 0x40, "Unsupported Type 0x40"},
        {"missing value", {}, CValue(), 4, 22, 0, // The text is cut to its 63 bytes.
         "Error 22 - The reply from the SNMP agent did not contain a valu"},
    };
    DEREncodedOID const oid("1.3.6.1.2.1.1.3.0");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        SnmpTransGetRequest transaction(host, TagIdentification{}, 10, nullptr);
        transaction.AddOID(oid);
        snmp_test::RunTransaction(transaction, AnswerEach([&](DEREncodedOID const&) { return row.value; }));
        // An object in error does not fail the transaction. The error is kept in that object's
        // entry of the value map, and callers have to look there.
        EXPECT_TRUE(transaction.IsSuccess());
        CSnmpValueMap::TagValue const* entry = transaction.GetValueMap().Find(oid);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_Quality, row.quality);
        EXPECT_EQ(entry->m_ErrorCode, row.error);
        EXPECT_EQ(entry->m_ErrorSubCode, row.subCode);
        // The expected value is meaningful only for rows without an error; the others just hold an
        // empty CValue.
        if (row.error == 0)
            EXPECT_EQ(Declaration(entry->m_Value), Declaration(row.expected));
        // The log line begins with the object's OID, then a space, then either "= value" or the
        // error text.
        if (row.logged != nullptr)
            EXPECT_TRUE(LogHas(host, std::string("1.3.6.1.2.1.1.3.0 ") + row.logged)) << row.logged;
    }
}

// A PDU error status marks the objects of its block only; the next blocks
// are still asked.
TEST(SnmpTransGetRequest, ErrorStatusMarksTheBlock)
{
    struct Row {
        int status;
        uint8_t error;
        char const* text;
    };
    // Too big and no such name have error codes of their own, 28 and 29, because the user can act
    // on them; other statuses, here 5, share code 20.
    std::vector<Row> const rows = {
        {1, 28, "The response was too large for the SNMP Agent - Consider decreasing GetRequestMaxObjects"},
        {2, 29, "No such item exists in the SNMP Agent"},
        {5, 20, "The SNMP agent returned a PDU status error"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.status);
        CFakeTransactionHost host;
        SnmpTransGetRequest transaction(host, TagIdentification{}, 10, nullptr);
        std::vector<DEREncodedOID> oids = snmp_test::TestOIDs(25);
        for (DEREncodedOID const& oid : oids)
            transaction.AddOID(oid);
        int request = 0;
        snmp_test::Run const run = snmp_test::RunTransaction(transaction, [&](Bytes const& bytes) {
            Reply reply = AnswerEach(Integer42)(bytes);
            // Only the second request gets the status. Its reply still carries good values for
            // every object, so the test also shows that those are ignored once a status is set.
            if (request++ == 1)
                reply.m_ErrorStatus = row.status;
            return reply;
        });
        // 25 objects in blocks of 10 make three requests, so the third was sent in spite of the
        // error in the second.
        EXPECT_EQ(run.m_Requests.size(), 3u);
        EXPECT_TRUE(transaction.IsSuccess());
        // Blocks are filled in this order, so after sorting, positions 10 to 19 are exactly the
        // objects of the second request.
        std::sort(oids.begin(), oids.end(), DEREncodedOID::Compare());
        for (size_t i = 0; i < oids.size(); ++i) {
            CSnmpValueMap::TagValue const* entry = transaction.GetValueMap().Find(oids[i]);
            ASSERT_NE(entry, nullptr);
            bool const inBlock = i >= 10 && i < 20;
            EXPECT_EQ(entry->m_Quality, inBlock ? 4 : 192) << i;
            EXPECT_EQ(entry->m_ErrorCode, inBlock ? row.error : 0) << i;
        }
        EXPECT_STREQ(CSnmpError::TranslateSNMPErrorCode(row.error), row.text);
    }
}

// A Report ends the transaction at once, unlike an error status. Its reason arrives in the error
// status field: 3 gives error 26, the user name, and the other reasons tried here give 27.
TEST(SnmpTransGetRequest, ReportFailsWithEveryObjectInError)
{
    struct Row {
        int reason;
        uint8_t error;
    };
    for (Row const& row : {Row{3, 26}, Row{5, 27}, Row{2, 27}}) {
        SCOPED_TRACE(row.reason);
        CFakeTransactionHost host;
        SnmpTransGetRequest transaction(host, TagIdentification{}, 10, nullptr);
        for (DEREncodedOID const& oid : snmp_test::TestOIDs(12))
            transaction.AddOID(oid);
        snmp_test::Run const run = snmp_test::RunTransaction(
            transaction, [&](Bytes const&) { return Reply{snmp_test::PduReport, row.reason, {}}; });
        // Twelve objects would need two requests of 10 and 2. The second is never sent, yet the
        // loop below expects all twelve in error, including the two that were not asked.
        EXPECT_EQ(run.m_Requests.size(), 1u);
        EXPECT_EQ(transaction.GetCompletionCode(), TagCompletionReplyFormatError);
        EXPECT_EQ(transaction.GetErrorText(), "Authentication error");
        for (auto const& [oid, entry] : transaction.GetValueMap().GetValues()) {
            EXPECT_EQ(entry.m_Quality, 4);
            EXPECT_EQ(entry.m_ErrorCode, row.error);
        }
    }
    EXPECT_STREQ(CSnmpError::TranslateSNMPErrorCode(26), "The V3UserName is not valid");
}

// Malformed replies never read outside the reply and leave the objects they
// do not answer waiting or in error.
TEST(SnmpTransGetRequest, MalformedRepliesAndUnaskedObjects)
{
    DEREncodedOID const asked("1.3.6.1.2.1.1.5.0");
    struct Row {
        char const* name;
        Bytes reply;
        uint16_t quality;
        uint8_t error;
        char const* logged;
    };
    // Two outcomes are told apart. When no VarBindList can be read, the block's objects get
    // quality 4 and error 21. When the list is readable but does not answer the object, the entry
    // keeps quality 32 with no error, as if still waiting. The list longer than the reply claims
    // 0x20 = 32 bytes where only two follow, so it counts as unreadable.
    std::vector<Row> const rows = {
        {"no VarBindList", {0x02, 0x01, 0x00}, 4, 21, nullptr},
        {"empty reply", {}, 4, 21, nullptr},
        {"empty list", {0x30, 0x00}, 32, 0, nullptr},
        {"binding without an OID", {0x30, 0x04, 0x30, 0x02, 0x05, 0x00}, 32, 0,
         "Failed to read the object identifier of the variable binding"},
        {"list longer than the reply", {0x30, 0x20, 0x30, 0x02}, 4, 21, nullptr},
        {"object not asked for", snmp_test::VarBindList({{DEREncodedOID("1.3.6.1.9"), {0x02, 0x01, 0x01}}}), 32, 0,
         "No tag for 1.3.6.1.9"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        SnmpTransGetRequest transaction(host, TagIdentification{}, 10, nullptr);
        transaction.AddOID(asked);
        snmp_test::RunTransaction(transaction, [&](Bytes const&) { return Reply{snmp_test::PduResponse, 0, row.reply}; });
        // Even a reply that cannot be read leaves the transaction successful; the trouble shows
        // only in the object's entry.
        EXPECT_TRUE(transaction.IsSuccess());
        CSnmpValueMap::TagValue const* entry = transaction.GetValueMap().Find(asked);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_Quality, row.quality);
        EXPECT_EQ(entry->m_ErrorCode, row.error);
        if (row.logged != nullptr)
            EXPECT_TRUE(LogHas(host, row.logged));
    }
}

// Without a known object type, the value's own type picks the encoding. BOOL and signed integers
// become INTEGER, unsigned ones up to 32 bits Gauge32 (0x42), ULINT Counter64 (0x46), TIME
// TimeTicks (0x43), strings OCTET STRING and floating point Opaque (0x44).
TEST(SnmpTransWrite, ValuesEncodeByType)
{
    struct Row {
        CValue value;
        Bytes encoding; // empty: not written
    };
    std::vector<Row> const rows = {
        {CValue(true), {0x02, 0x01, 0x01}},
        {CValue(false), {0x02, 0x01, 0x00}},
        {CValue(static_cast<long long>(-1), ET_SINT), {0x02, 0x01, 0xFF}},
        {CValue(static_cast<short>(300)), {0x02, 0x02, 0x01, 0x2C}},
        {CValue(-70000), {0x02, 0x03, 0xFE, 0xEE, 0x90}},
        {CValue(static_cast<unsigned char>(200)), {0x42, 0x02, 0x00, 0xC8}},
        {CValue(static_cast<unsigned short>(7)), {0x42, 0x01, 0x07}},
        {CValue(4294967295u), {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {CValue(18446744073709551615ULL, ET_ULINT), {0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {CValue(1.5f), {0x44, 0x07, 0x9F, 0x78, 0x04, 0x3F, 0xC0, 0x00, 0x00}},
        {CValue(1.5), {0x44, 0x0B, 0x9F, 0x79, 0x08, 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {CValue(1000LL, ET_TIME), {0x43, 0x01, 0x64}},
        {CValue("h\xC3\xA9", ET_WSTRING), {0x04, 0x03, 'h', 0xC3, 0xA9}},
        {CValue("ab", ET_STRING), {0x04, 0x02, 'a', 'b'}},
        {CValue(-10LL, ET_TIME), {}},
        {CValue(5LL, ET_LINT), {0x02, 0x01, 0x05}},
        {CValue(1LL << 31, ET_LINT), {}},
        {CValue(0ULL, ET_DATE_AND_TIME), {}},
    };
    DEREncodedOID const oid("1.3.6.1.2.1.1.4.0");
    for (Row const& row : rows) {
        SCOPED_TRACE(Declaration(row.value));
        CFakeTransactionHost host;
        SnmpTransWrite transaction(host, TagIdentification{}, nullptr, oid, row.value);
        // The constructor already encodes the value, so whether it can be written is known before
        // anything is sent. Rows without an encoding stop here and are not run.
        ASSERT_EQ(transaction.IsEncoded(), !row.encoding.empty());
        if (row.encoding.empty())
            continue;
        EXPECT_EQ(transaction.GetTransactionName(), "Write " + Declaration(row.value) + " -> OID 1.3.6.1.2.1.1.4.0");
        // The agent echoes the request's list, which is what a successful SetRequest returns.
        snmp_test::Run const run = snmp_test::RunTransaction(transaction, [](Bytes const& request) {
            return Reply{snmp_test::PduResponse, 0, request};
        });
        ASSERT_EQ(run.m_Requests.size(), 1u);
        // PDU type 3 is SetRequest.
        EXPECT_EQ(run.m_PduTypes[0], 3);
        auto const bindings = snmp_test::RequestBindings(run.m_Requests[0]);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_TRUE(bindings[0].first == oid);
        EXPECT_EQ(bindings[0].second, row.encoding);
        EXPECT_TRUE(transaction.IsSuccess());
    }
}

// Once read, an object is written as the type the agent gave it, the value
// converted; a value that does not fit that type is not written.
TEST(SnmpTransWrite, ValuesEncodeAsTheObjectTypeLastRead)
{
    using WireType = SnmpValueCodec::WireType;
    // Class and tag together give the first byte on the wire: the application class is 0x40, so
    // application tag 2 appears as 0x42 and tag 6 as 0x46, while universal tags 2 and 4 appear as
    // they are.
    WireType const integer{ASN1Encoding::ClassUniversal, 2};
    WireType const octets{ASN1Encoding::ClassUniversal, 4};
    WireType const ipAddress{ASN1Encoding::ClassApplication, 0};
    WireType const counter32{ASN1Encoding::ClassApplication, 1};
    WireType const gauge32{ASN1Encoding::ClassApplication, 2};
    WireType const timeTicks{ASN1Encoding::ClassApplication, 3};
    WireType const counter64{ASN1Encoding::ClassApplication, 6};
    WireType const objectId{ASN1Encoding::ClassUniversal, 6};
    struct Row {
        WireType type;
        CValue value;
        Bytes encoding; // empty: not written
    };
    // INTEGER takes whole numbers from -2147483648 to 2147483647; 2.5, NaN and the string "5" are
    // refused. An unsigned 4294967291 goes out as the INTEGER with the same 32 bits, 4294967291 -
    // 4294967296 = -5, although the double 2147483648.0 is refused. Gauge32 ends at 4294967295.
    // For TimeTicks a TIME is converted, 1000 ms to 100 ticks, but a plain number is already in
    // ticks. An OCTET STRING takes a number as its decimal text. An address needs exactly four
    // parts up to 255 with nothing after them.
    std::vector<Row> const rows = {
        {integer, CValue(-5.0), {0x02, 0x01, 0xFB}},
        {integer, CValue(2.5f), {}},
        {integer, CValue(-3.0f), {0x02, 0x01, 0xFD}},
        {integer, CValue(12u), {0x02, 0x01, 0x0C}},
        {integer, CValue(4294967291u), {0x02, 0x01, 0xFB}},
        {integer, CValue(static_cast<unsigned short>(65535)), {0x02, 0x03, 0x00, 0xFF, 0xFF}},
        {integer, CValue(-2147483648LL, ET_LINT), {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
        {integer, CValue(true), {0x02, 0x01, 0x01}},
        {integer, CValue(2147483648.0), {}},
        {integer, CValue(-2147483649LL, ET_LINT), {}},
        {integer, CValue(std::nan("")), {}},
        {integer, CValue("5", ET_WSTRING), {}},
        {gauge32, CValue(-1), {}},
        {gauge32, CValue(7), {0x42, 0x01, 0x07}},
        {gauge32, CValue(4294967295.0), {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {gauge32, CValue(4294967296.0), {}},
        {counter32, CValue(static_cast<short>(1)), {0x41, 0x01, 0x01}},
        {counter64, CValue(3), {0x46, 0x01, 0x03}},
        {timeTicks, CValue(1000LL, ET_TIME), {0x43, 0x01, 0x64}},
        {timeTicks, CValue(100u), {0x43, 0x01, 0x64}},
        {octets, CValue("ab", ET_WSTRING), {0x04, 0x02, 'a', 'b'}},
        {octets, CValue(42), {0x04, 0x02, '4', '2'}},
        {ipAddress, CValue("10.0.0.255", ET_WSTRING), {0x40, 0x04, 0x0A, 0x00, 0x00, 0xFF}},
        {ipAddress, CValue("10.0.0.256", ET_WSTRING), {}},
        {ipAddress, CValue("10.0.0", ET_WSTRING), {}},
        {ipAddress, CValue("10.0.0.1.", ET_WSTRING), {}},
        // No conversion to the object's type: the value's own type.
        {objectId, CValue(-5), {0x02, 0x01, 0xFB}},
    };
    DEREncodedOID const oid("1.3.6.1.4.1.8072.9999.9999.1.0");
    for (Row const& row : rows) {
        SCOPED_TRACE(Declaration(row.value) + " as " + std::to_string(row.type.m_Class) + "/" +
                     std::to_string(row.type.m_Tag));
        CFakeTransactionHost host;
        // The extra argument is the type last read from the agent; the test above leaves it out
        // and gets the encoding of the value's own type.
        SnmpTransWrite transaction(host, TagIdentification{}, nullptr, oid, row.value, row.type);
        ASSERT_EQ(transaction.IsEncoded(), !row.encoding.empty());
        if (row.encoding.empty())
            continue;
        snmp_test::Run const run = snmp_test::RunTransaction(transaction, [](Bytes const& request) {
            return Reply{snmp_test::PduResponse, 0, request};
        });
        ASSERT_EQ(run.m_Requests.size(), 1u);
        auto const bindings = snmp_test::RequestBindings(run.m_Requests[0]);
        ASSERT_EQ(bindings.size(), 1u);
        EXPECT_EQ(bindings[0].second, row.encoding);
    }
}

TEST(SnmpTransWrite, ReplyOutcomes)
{
    DEREncodedOID const oid("1.3.6.1.2.1.1.4.0");
    struct Row {
        char const* name;
        Reply reply;
        uint8_t code;
        char const* text;
    };
    // Code 13 means the agent answered and refused, by an error status or by an exception in place
    // of the value. Code 12 means the reply could not be used: a Report, or a list, binding, OID
    // or value that is missing. The status is looked at before the list, as the row with status 40
    // shows: its list is empty, yet the result is 13. Each Reply is given as PDU type, error
    // status and list bytes.
    std::vector<Row> const rows = {
        {"echo", {2, 0, snmp_test::VarBindList({{oid, {0x04, 0x01, 'x'}}})}, 0, ""},
        {"not writable", {2, 17, snmp_test::VarBindList({{oid, {0x04, 0x01, 'x'}}})}, 13,
         "The SNMP Agent responded with: Not writable"},
        {"status past the table", {2, 40, {}}, 13, "The SNMP Agent responded with: Unknown"},
        {"no list", {2, 0, {}}, 12, "The reply did not contain a VarBindList"},
        {"no binding", {2, 0, {0x30, 0x00}}, 12, "The reply did not contain a VarBind"},
        {"no OID", {2, 0, {0x30, 0x04, 0x30, 0x02, 0x05, 0x00}}, 12, "The Object Identifier in the reply is not valid"},
        {"no value", {2, 0, snmp_test::VarBindList({{oid, {}}})}, 12, "The value in the reply is not valid"},
        {"exception", {2, 0, snmp_test::VarBindList({{oid, {0x80, 0x00}}})}, 13,
         "The SNMP Agent responded with: VarBind Exception 0 - No Such Object"},
        {"report", {8, 3, {}}, 12, "Authentication error"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        SnmpTransWrite transaction(host, TagIdentification{}, nullptr, oid, CValue("x", ET_WSTRING));
        snmp_test::Run const run = snmp_test::RunTransaction(transaction, [&](Bytes const&) { return row.reply; });
        // Holds for each outcome: a transaction that kept waiting would use up the runner's steps
        // and leave this false.
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(transaction.GetCompletionCode(), row.code);
        EXPECT_EQ(transaction.GetErrorText(), row.text);
    }
}

TEST(SnmpError, CodesAndTexts)
{
    struct Row {
        char const* name;
        CSnmpError error;
        unsigned int code;
        uint8_t subCode;
        char const* text;
    };
    // Each row stores a plain CSnmpError, so the derived classes are cut down to their base when
    // copied in, and the text has to come from what the base holds. Code 29 is shared: with
    // subcode 2 it reads as a PDU status, while subcodes 0 and 1 read as exceptions in the reply
    // test above. The high tag shows the packing into one byte: class 3 gives 0xC0, and tag 40
    // does not fit in five bits, so these are all set to 0x1F, which makes 0xDF.
    std::vector<Row> const rows = {
        {"no error", CSnmpError(0), 0, 0, "Error 0 - No Error"},
        {"agent", CSnmpError(1), 1, 0, "Error 1 - Invalid SNMP Agent"},
        {"OID", CSnmpError(6), 6, 0, "Error 6 - Invalid Object Identifier"},
        {"offline", CSnmpError(25), 25, 0, "Error 25 - The SNMP agent is offline"},
        {"unlisted low code", CSnmpError(7), 7, 0, "Error 7 - Unknown"},
        {"unlisted high code", CSnmpError(99), 99, 0, "Error 99 - Unknown SNMP Error"},
        {"tooBig", CSnmpErrorPDUErrorStatus(1), 28, 1, "PDU ErrorStatus 1 - Too Big"},
        {"noSuchName", CSnmpErrorPDUErrorStatus(2), 29, 2, "PDU ErrorStatus 2 - No such name"},
        {"inconsistentName", CSnmpErrorPDUErrorStatus(18), 20, 18, "PDU ErrorStatus 18 - Inconsistent name"},
        {"status 19", CSnmpErrorPDUErrorStatus(19), 20, 19, "PDU ErrorStatus 19 - Unknown"},
        {"exception 3", CSnmpErrorVarBindException(3), 23, 3, "VarBind Exception 3 - Unknown"},
        {"high tag", CSnmpErrorUnsupportedType(3, 40), 24, 0xDF, "Unsupported Type 0xDF"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.GetErrorCode(), row.code);
        EXPECT_EQ(row.error.GetSubCode(), row.subCode);
        EXPECT_EQ(row.error.GetText(), row.text);
        // Strictly less, which leaves room for a terminator in a buffer of TextSize bytes.
        EXPECT_LT(row.error.GetText().size(), CSnmpError::TextSize);
    }
}

} // namespace ZV_TEST_FILE_ID
