// The BACnet transactions driven by hand: the request bytes and hints they
// build, and what each kind of reply does to them.
#include "BACnetEnumMetadata.h"
#include "BACnetErrors.h"
#include "BACnetTestFrames.h"
#include "BACnetValue.h"
#include "DeviceError.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace bacnet_test;

// Everything a transaction needs besides its own request. A test that makes a new Device gets a
// new invoke id counter, so its first request carries id 1; transactions made from the same Device
// share the counter and get consecutive ids.
struct Device {
    CFakeTransactionHost host;
    TagIdentification tag{7, 1};
    BACnetDeviceInformation info;
    BACnetInvokeIDCounter ids;

    explicit Device(bool readPropertyMultiple = true, unsigned int maxAPDU = 1476)
    {
        info.SetSupportsReadPropertyMultiple(readPropertyMultiple);
        info.SetMaxAPDULengthAccepted(maxAPDU);
    }
    // Each entry is an object id and a property id. 1234 is the device instance, which appears in
    // requests to the device object as 04 D2. The entries are added before the first request is
    // built, since they decide its service and content.
    std::unique_ptr<BACnetTransCSRReadProperties> Read(std::vector<std::pair<uint32_t, uint32_t>> const& entries)
    {
        auto read = std::make_unique<BACnetTransCSRReadProperties>(host, tag, nullptr, info, ids, 1234);
        for (auto const& entry : entries)
            read->AddProperty(entry.first, entry.second);
        return read;
    }
};

// Turns a stored result into one comparable text: "none" if nothing was stored, "error 25 q4" for
// a stored error, "20 q192" for a value. The number after q is the quality.
std::string ValueText(BACnetPropertyValues const& values, uint32_t object, uint32_t property)
{
    BACnetPropertyValues::Stored const* stored = values.Find(object, property);
    if (stored == nullptr)
        return "none";
    // The error is tested before the value, so an entry with an error is reported as such and its
    // value is not printed.
    if (stored->m_Error != 0)
        return "error " + std::to_string(stored->m_Error) + " q" + std::to_string(stored->m_Quality);
    CTextOutputString text;
    stored->m_Value.PrintValue(text);
    return text.GetString() + " q" + std::to_string(stored->m_Quality);
}

// The third byte is the invoke id. It runs from 01 to 06 because the cases share one device and
// are built in this order, so a case inserted in the middle shifts the ids of those after it.
TEST(BACnetRequests, GoldenBytes)
{
    Device device;
    BACnetValue real;
    real.SetRealValue(42.5f);
    struct Case {
        char const* name;
        std::unique_ptr<CChannelTrans> transaction;
        char const* bytes;
    };
    // A case owns its transaction through a unique_ptr and cannot be copied, so the cases are
    // moved in one by one instead of coming from an initializer list.
    std::vector<Case> cases;
    // A single entry goes out as ReadProperty (0C) although this device supports
    // ReadPropertyMultiple. 19 55 is property 85.
    cases.push_back({"ReadProperty present-value of analog-input 3", device.Read({{AnalogInput(3), 85}}),
                     "00 04 01 0C 0C 00 00 00 03 19 55"});
    cases.push_back({"ReadPropertyMultiple of two objects", device.Read({{AnalogInput(1), 85}, {AnalogInput(2), 85}}),
                     "00 04 02 0E 0C 00 00 00 01 1E 09 55 1F 0C 00 00 00 02 1E 09 55 1F"});
    // Two properties of the same object share one object id and one list between 1E and 1F. In the
    // case above, each object has its own list.
    cases.push_back({"ReadPropertyMultiple of one object's two properties",
                     device.Read({{AnalogInput(1), 85}, {AnalogInput(1), 111}}),
                     "00 04 03 0E 0C 00 00 00 01 1E 09 55 09 6F 1F"});
    // The object id holds the type above bit 22: analog-value 1 is (2 << 22) | 1, or 00 80 00 01.
    // The real 42.5 is 42 2A 00 00, enclosed by 3E and 3F.
    cases.push_back({"WriteProperty of a real",
                     std::make_unique<BACnetTransCSRWriteProperty>(device.host, device.tag, nullptr, device.info,
                                                                   device.ids, 1234, AnalogValue(1), 85, real),
                     "00 04 04 0F 0C 00 80 00 01 19 55 3E 44 42 2A 00 00 3F"});
    cases.push_back({"Supported services of the device object",
                     std::make_unique<BACnetTransCSRReadSupportedServices>(device.host, device.tag, nullptr,
                                                                           device.info, device.ids, 1234),
                     "00 04 05 0C 0C 02 00 04 D2 19 61"});
    cases.push_back({"Comm check: the device object's system-status",
                     std::make_unique<BACnetTransCSRDeviceCommCheck>(device.host, device.tag, nullptr, device.info,
                                                                     device.ids, 1234),
                     "00 04 06 0C 0C 02 00 04 D2 19 70"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request const request = Build(*c.transaction, 0);
        // The expected text passes through H and Hex, so its spacing and letter case do not
        // matter.
        EXPECT_EQ(Hex(request.m_Bytes), Hex(H(c.bytes)));
        // No destination was set in device.info, and these two integer hints stay 0.
        EXPECT_EQ(request.m_Hints.GetIntValue(0), 0);
        EXPECT_EQ(request.m_Hints.GetIntValue(1), 0);
    }
}

// The device's socket address (and network address) go into the hints.
TEST(BACnetRequests, DestinationFromTheDeviceInformation)
{
    Device device;
    ZVSocketAddress const address = Loopback(47809);
    device.info.SetDestination(address, sizeof address.m_IPv4);
    BACnetDeviceAddress network;
    network.SetMSTPAddress(5, 0x21);
    device.info.SetNetworkAddress(network);
    auto read = device.Read({{AnalogInput(3), 85}});
    Request const request = Build(*read, 0);
    // 16 is the size of a sockaddr_in. The length is asserted first because the address is then
    // read from the start of the hints' binary data as such a structure, with its port in network
    // byte order.
    ASSERT_EQ(request.m_Hints.GetIntValue(CommProtocolBACnetIP::SendHintAddressLength), 16);
    sockaddr_in sent{};
    ASSERT_TRUE(request.m_Hints.ReadFromBinaryDataBlob(0, &sent, sizeof sent));
    EXPECT_EQ(ntohs(sent.sin_port), 47809);
    BACnetDeviceAddress destination;
    // The integer hint under SendHintDestination is handed to the reader together with the hints,
    // and the network address read back must equal the one set above.
    ASSERT_TRUE(destination.ReadFromMessageHintsSend(
        request.m_Hints.GetIntValue(BACnetDeviceAddress::SendHintDestination), request.m_Hints));
    EXPECT_EQ(destination, network);
}

TEST(BACnetRequests, WhoIsBroadcastsBothLimits)
{
    CFakeTransactionHost host;
    BACnetConnectionInformation connection;
    ASSERT_TRUE(connection.SetDirectConnection("47808", "192.168.1.0/24"));
    BACnetTransUSRWhoIs whoIs(host, {7, 1}, nullptr, connection, 1234);
    EXPECT_EQ(whoIs.GetTransactionName(), "Who-Is 1234/4D2h");
    Request const request = Build(whoIs, 0);
    // Both limits are 1234 (04 D2), which narrows the range to this one device. As an unconfirmed
    // request the frame has no invoke id.
    EXPECT_EQ(Hex(request.m_Bytes), "10 08 0A 04 D2 1A 04 D2");
    EXPECT_EQ(request.m_Hints.GetIntValue(CommProtocolBACnetIP::SendHintKind), 0);
    // The socket address and the network address both have to say broadcast: the hint covers the
    // IP side, and the destination read below covers the BACnet network.
    EXPECT_EQ(request.m_Hints.GetIntValue(CommProtocolBACnetIP::SendHintBroadcast), 1);
    EXPECT_EQ(request.m_Hints.GetIntValue(CommProtocolBACnetIP::SendHintAddressLength), 16);
    BACnetDeviceAddress destination;
    ASSERT_TRUE(destination.ReadFromMessageHintsSend(
        request.m_Hints.GetIntValue(BACnetDeviceAddress::SendHintDestination), request.m_Hints));
    EXPECT_TRUE(destination.IsBroadcastNetwork());
}

// Only the I-Am of the device asked for completes the Who-Is; other devices'
// I-Ams and other requests leave it waiting, and it sends only once.
TEST(BACnetRequests, WhoIsCompletesOnTheDevicesIAm)
{
    CFakeTransactionHost host;
    BACnetConnectionInformation connection;
    connection.SetForeignDevice();
    BACnetTransUSRWhoIs whoIs(host, {7, 1}, nullptr, connection, 1234);
    ASSERT_FALSE(Build(whoIs, 0).m_Bytes.empty());
    ZVSocketAddress const from = Loopback(47810);
    // I-Am of device 99, then a Who-Has, then a cut I-Am.
    EXPECT_FALSE(Reply(whoIs, 0, H("10 00 C4 02 00 00 63 22 05 C4 91 03 22 01 04"), &from));
    // An empty frame means there is nothing to send. The Who-Is stays open without being repeated.
    EXPECT_TRUE(Build(whoIs, 1).m_Bytes.empty());
    EXPECT_FALSE(Reply(whoIs, 1, H("10 07 3D 05 00 41 42 43 44"), &from));
    EXPECT_FALSE(Reply(whoIs, 2, H("10 00 C4 02 00"), &from));
    EXPECT_FALSE(whoIs.IsSuccess());
    // The object id C4 02 00 04 D2 is device 1234. The next field, 22 01 E0, is the largest APDU
    // the device accepts: 01 E0 is 480, checked below.
    EXPECT_TRUE(Reply(whoIs, 3, H("10 00 C4 02 00 04 D2 22 01 E0 91 00 22 01 04"), &from));
    EXPECT_TRUE(whoIs.IsSuccess());
    BACnetDeviceInformation const& found = whoIs.GetFoundDevice();
    EXPECT_EQ(found.GetMaxAPDULengthAccepted(), 480u);
    EXPECT_TRUE(found.HasDestination());
    ZVSocketAddress const other = Loopback(47811);
    // The I-Am's sender becomes the device's destination. The other address differs only in its
    // port, so the port must take part in the comparison.
    EXPECT_TRUE(found.IsFromDestination(&from, sizeof from.m_IPv4));
    EXPECT_FALSE(found.IsFromDestination(&other, sizeof other.m_IPv4));
}

// 40 present-values against a device accepting 256 bytes: several requests,
// each below the limit, every entry asked once and in order.
TEST(BACnetRequests, ReadPropertyMultipleStaysBelowTheMaximumAPDU)
{
    // An object with one property takes 9 bytes after a 4-byte header. 27 objects make 247 bytes
    // and 28 make exactly 256, which is no longer below the limit, so 40 objects need at least two
    // requests.
    Device device(true, 256);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t i = 0; i < 40; ++i)
        entries.emplace_back(AnalogInput(i), 85);
    auto read = device.Read(entries);
    std::vector<uint32_t> asked;
    std::vector<Bytes> const sent = RunToEnd(*read, [&](Bytes const& request) {
        // Each object of the request answered with present-value = instance.
        Bytes reply{0x30, request[2], 0x0E};
        // The step of 9 works because each object is asked for one property only. request[i] is
        // the object id's tag, and the four bytes after it are the id, highest byte first.
        for (size_t i = 4; i + 9 <= request.size(); i += 9) {
            uint32_t const object = (request[i + 1] << 24) | (request[i + 2] << 16) | (request[i + 3] << 8) | request[i + 4];
            asked.push_back(object);
            // The value is written as a one-byte unsigned number (21). That is enough because the
            // analog-input ids here are just the instances 0 to 39.
            Bytes const item = {0x0C, request[i + 1], request[i + 2], request[i + 3], request[i + 4], 0x1E, 0x29, 0x55,
                                0x4E, 0x21, static_cast<unsigned char>(object), 0x4F, 0x1F};
            reply.insert(reply.end(), item.begin(), item.end());
        }
        return reply;
    });
    EXPECT_GT(sent.size(), 1u);
    for (Bytes const& request : sent) {
        EXPECT_EQ(request[3], 0x0E);
        EXPECT_LT(request.size(), 256u);
    }
    // The count is asserted before the loop indexes the vector. Comparing each position then shows
    // that no entry was skipped, repeated or reordered across the requests.
    ASSERT_EQ(asked.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(asked[i], AnalogInput(i));
    // RunToEnd also stops after 100 steps, so the end of the loop alone does not prove that the
    // transaction finished.
    EXPECT_TRUE(read->IsSuccess());
    EXPECT_EQ(read->GetPropertyValues().GetCount(), 40u);
    EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(39), 85), "39 q192");
}

// Without ReadPropertyMultiple: one ReadProperty per entry, one transaction.
TEST(BACnetRequests, WithoutReadPropertyMultipleOneReadPerEntry)
{
    Device device(false);
    auto read = device.Read({{AnalogInput(1), 85}, {AnalogInput(2), 85}, {AnalogInput(3), 85}});
    // The reply repeats the request's invoke id and, from byte 4 on, its object and property, then
    // adds the real 1.5 (3F C0 00 00). Each reply thus fits the request it answers.
    std::vector<Bytes> const sent = RunToEnd(*read, [](Bytes const& request) {
        Bytes reply{0x30, request[2], 0x0C};
        reply.insert(reply.end(), request.begin() + 4, request.end());
        Bytes const value = H("3E 44 3F C0 00 00 3F");
        reply.insert(reply.end(), value.begin(), value.end());
        return reply;
    });
    ASSERT_EQ(sent.size(), 3u);
    // The third request has a new invoke id, 03: ids are drawn per request, not per transaction.
    EXPECT_EQ(Hex(sent[2]), "00 04 03 0C 0C 00 00 00 03 19 55");
    EXPECT_TRUE(read->IsSuccess());
    EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(2), 85), "1.5 q192");
}

// A code of 0 is success, 12 a reply that could not be decoded or did not fit, and 13 an error,
// abort or refusal by the device. deviceErrorCode repeats the device's error or abort number and
// is 0 in the other rows, the reject included.
struct ReplyCase {
    char const* name;
    bool readPropertyMultiple;
    char const* reply;
    uint8_t code;
    char const* text; // the error text, or "" for success
    unsigned int deviceErrorCode;
};

// Each reply to the first request (invoke id 1) of a read of analog-input 3
// and 4.
TEST(BACnetReplies, Table)
{
    // The expected text is composed with the same lookup the driver offers, so it follows the
    // reason's wording. The string must outlive the table, which keeps only its c_str() pointer.
    std::string const reject8 =
        std::string("Rx BACnet-Reject-PDU Reason 8 (") + BACnetEnumMetadata::LookupRejectReason(8) + ")";
    // An error inside a ReadPropertyMultiple result leaves the transaction successful, while an
    // error PDU for the whole request ends it. Too few results also fail it. The segmented
    // complex-ack (38, which is 30 with the bit 08 set) is reported like abort 4.
    ReplyCase const cases[] = {
        {"RPM values", true,
         "30 01 0E 0C 00 00 00 03 1E 29 55 4E 44 41 20 00 00 4F 1F 0C 00 00 00 04 1E 29 55 4E 44 41 A0 00 00 4F 1F",
         0, "", 0},
        {"RPM property error", true,
         "30 01 0E 0C 00 00 00 03 1E 29 55 5E 91 02 91 20 5F 1F 0C 00 00 00 04 1E 29 55 4E 44 41 A0 00 00 4F 1F", 0,
         "", 0},
        {"error code 31 of class device", false, "50 01 0C 91 00 91 1F", 13,
         "Service 12, Class 0, Error 31 (Unknown object)", 31},
        {"RPM error PDU of class 2", true, "50 01 0E 91 02 91 20", 13,
         "Service 14, Class 2, Error 32 (Unknown property)", 32},
        {"abort 4", false, "70 01 04", 13, "Segmentation not supported", 4},
        {"abort 200", false, "70 01 C8", 13, "Unknown abort code", 200},
        {"reject 8", false, "60 01 08", 13, reject8.c_str(), 0},
        {"error without class", false, "50 01 0C", 12, "The ErrorClass could not be decoded from the Error PDU", 0},
        {"error without code", false, "50 01 0C 91 02", 12, "The ErrorCode could not be decoded from the Error PDU", 0},
        {"no object id", false, "30 01 0C 19 55 3E 44 41 20 00 00 3F", 12,
         "The ObjectId was not found in the ReadProperty response", 0},
        {"no property id", false, "30 01 0C 0C 00 00 00 03 3E 44 41 20 00 00 3F", 12,
         "The PropertyIdentifier was not found in the ReadProperty response", 0},
        {"no value", false, "30 01 0C 0C 00 00 00 03 19 55", 12,
         "The PropertyValue was not found in the ReadProperty response", 0},
        {"RPM without object id", true, "30 01 0E 1E 29 55 4E 44 41 20 00 00 4F 1F", 12,
         "The ObjectIdentifier was not found in the ReadPropertyMultiple response", 0},
        {"RPM without read result", true, "30 01 0E 0C 00 00 00 03 29 55", 12,
         "The ReadResult was not found in the ReadPropertyMultiple response", 0},
        {"RPM answering one object of two", true, "30 01 0E 0C 00 00 00 03 1E 29 55 4E 44 41 20 00 00 4F 1F", 12,
         "The ReadPropertyMultiple response holds 1 results for 2 properties", 0},
        {"segment-ack", false, "40 01 00 01", 12, "Unexpected BACnet PDU type 4 in reply", 0},
        {"segmented complex-ack", false, "38 01 00 01 0C", 13, "Segmentation not supported", 4},
    };
    for (ReplyCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(c.readPropertyMultiple);
        // With ReadPropertyMultiple one request covers both entries. Without it the first request
        // asks for analog-input 3 only, and a good reply would not finish the transaction; the
        // rows of that kind are all failures, which end it at once.
        auto read = device.Read({{AnalogInput(3), 85}, {AnalogInput(4), 85}});
        // The invoke id is drawn when the request is built, so this must come before the reply,
        // which carries id 1.
        Build(*read, 0);
        ASSERT_TRUE(Reply(*read, 0, H(c.reply)));
        EXPECT_EQ(read->GetCompletionCode(), c.code);
        EXPECT_EQ(read->GetErrorText(), c.text);
        EXPECT_EQ(read->GetDeviceErrorCode(), c.deviceErrorCode);
    }
}

TEST(BACnetReplies, ValuesAndRejectedPropertiesReachThePropertyValues)
{
    Device device(true);
    auto read = device.Read({{AnalogInput(3), 85}, {AnalogInput(4), 85}});
    Build(*read, 0);
    ASSERT_TRUE(Reply(*read, 0,
                      H("30 01 0E 0C 00 00 00 03 1E 29 55 5E 91 02 91 20 5F 1F 0C 00 00 00 04 1E 29 55 4E 44 41 A0 "
                        "00 00 4F 1F")));
    // The device's error 32 (91 20) is stored as the driver's own number 25 with quality 4. The
    // second result of the same reply still arrives as a normal value.
    EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(3), 85), "error 25 q4");
    EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(4), 85), "20 q192");
    // At the transactions' log level each value read is logged.
    std::vector<std::string> const log = device.host.GetLog();
    // Only a fragment is searched for, so the log line may have other text around it and stand
    // anywhere in the log.
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](std::string const& line) {
                               return line.find("Object 4h, Present_Value (85) = 20") != std::string::npos;
                           }),
              log.end());
}

// A single read rejected with class 2 marks that property; the next one is
// still read.
// An error of class property (unknown property) or object (unknown
// object) answering one single read marks that property alone; the next
// entry is still read.
TEST(BACnetReplies, PropertyOrObjectErrorOfOneSingleReadMovesOn)
{
    // The outcome depends on the error class: classes 2 and 1 mark the entry, whereas the class 0
    // error in the reply table ends the whole transaction.
    struct Row {
        char const* name;
        char const* error;
        char const* marked;
    } const rows[] = {
        {"unknown property", "50 01 0C 91 02 91 20", "error 25 q4"},
        {"unknown object", "50 01 0C 91 01 91 1F", "error 22 q4"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Device device(false);
        auto read = device.Read({{AnalogInput(3), 85}, {AnalogInput(4), 85}});
        Build(*read, 0);
        // False means the transaction goes on, because a second entry is still unread. The next
        // request takes a new invoke id, 02, and asks for analog-input 4.
        EXPECT_FALSE(Reply(*read, 0, H(row.error)));
        EXPECT_EQ(Hex(Build(*read, 1).m_Bytes), "00 04 02 0C 0C 00 00 00 04 19 55");
        EXPECT_TRUE(Reply(*read, 1, H("30 02 0C 0C 00 00 00 04 19 55 3E 44 41 A0 00 00 3F")));
        // The transaction counts as successful although one entry failed; a caller has to look at
        // each stored entry to learn of the error.
        EXPECT_TRUE(read->IsSuccess());
        EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(3), 85), row.marked);
        EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(4), 85), "20 q192");
    }
}

TEST(BACnetReplies, SimpleAckCompletesAWrite)
{
    Device device;
    BACnetValue value;
    value.SetRealValue(1.0f);
    BACnetTransCSRWriteProperty write(device.host, device.tag, nullptr, device.info, device.ids, 1234, AnalogValue(1),
                                      85, value);
    Build(write, 0);
    // A simple-ack carries only its type, the invoke id and the service (0F), so these three bytes
    // are a complete answer to a write.
    EXPECT_TRUE(Reply(write, 0, H("20 01 0F")));
    EXPECT_TRUE(write.IsSuccess());
}

// Replies with another invoke id or from another address, and requests of
// other devices, are ignored: the transaction sends nothing and keeps
// waiting for its own reply.
TEST(BACnetReplies, OtherInvokeIdOrAddressIsIgnored)
{
    Device device;
    ZVSocketAddress const address = Loopback(47809);
    ZVSocketAddress const stranger = Loopback(47810);
    // With a destination set, a reply's sender is compared with it. Tests that set none pass
    // replies without an address, and those are accepted.
    device.info.SetDestination(address, sizeof address.m_IPv4);
    auto read = device.Read({{AnalogInput(3), 85}});
    Build(*read, 0);
    Bytes const good = H("30 01 0C 0C 00 00 00 03 19 55 3E 44 41 A0 00 00 3F");
    // Differs from the good reply only in the invoke id, so nothing else can cause its rejection.
    Bytes other = good;
    other[1] = 0x02;
    EXPECT_FALSE(Reply(*read, 0, other, &address));
    EXPECT_TRUE(Build(*read, 1).m_Bytes.empty());
    // The right bytes and invoke id, but from another port.
    EXPECT_FALSE(Reply(*read, 1, good, &stranger));
    EXPECT_TRUE(Build(*read, 2).m_Bytes.empty());
    EXPECT_FALSE(Reply(*read, 2, H("10 08 09 01 19 01"), &address));
    EXPECT_TRUE(Build(*read, 3).m_Bytes.empty());
    // The same bytes that were ignored from the stranger are accepted from the device, so the
    // ignored frames neither ended the transaction nor used up its invoke id.
    EXPECT_TRUE(Reply(*read, 3, good, &address));
    EXPECT_TRUE(read->IsSuccess());
    EXPECT_EQ(ValueText(read->GetPropertyValues(), AnalogInput(3), 85), "20 q192");
}

// A complex-ack cut at any length fails with a reply-format error and
// delivers no value.
TEST(BACnetReplies, CutComplexAckFailsWithReplyFormatError)
{
    struct Full {
        bool readPropertyMultiple;
        char const* reply;
    };
    for (Full const full :
         {Full{false, "30 01 0C 0C 00 00 00 03 19 55 3E 44 41 A0 00 00 3F"},
          Full{true,
               "30 01 0E 0C 00 00 00 03 1E 29 55 5E 91 02 91 20 5F 1F 0C 00 00 00 04 1E 29 55 4E 44 41 A0 00 00 4F 1F"}}) {
        Bytes const bytes = H(full.reply);
        // Runs from one byte to one short of the full frame: 1 to 16 for the first reply and 1 to
        // 33 for the second. Even a single byte, too short to hold an invoke id, must end the
        // transaction instead of being ignored.
        for (size_t length = 1; length < bytes.size(); ++length) {
            SCOPED_TRACE(std::string(full.reply) + " cut at " + std::to_string(length));
            Device device(full.readPropertyMultiple);
            // The requests must match the reply under test: one entry for ReadProperty, two for
            // ReadPropertyMultiple.
            auto read = full.readPropertyMultiple ? device.Read({{AnalogInput(3), 85}, {AnalogInput(4), 85}})
                                                  : device.Read({{AnalogInput(3), 85}});
            Build(*read, 0);
            Bytes const cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
            EXPECT_TRUE(Reply(*read, 0, cut));
            EXPECT_EQ(read->GetCompletionCode(), TagCompletionReplyFormatError);
            // Cut at 18 bytes, the second reply still holds a complete result for analog-input 3.
            // It must not be stored either: results are delivered only when the whole reply
            // decodes.
            EXPECT_EQ(read->GetPropertyValues().GetCount(), 0u);
        }
    }
}

TEST(BACnetErrors, Texts)
{
    struct Case {
        unsigned int code;
        char const* abort;
        char const* error;
    };
    // The codes sit at the ends of the two text lists: 11 is a known abort code and 12 is not, 74
    // is a known error code and 75 is not. Code 12 also shows that the lists are separate, since
    // it has a text as an error.
    for (Case const c : {Case{0, "Other", "Other"}, Case{11, "APDU too long", "Invalid file start position"},
                         Case{12, "Unknown abort code", "Invalid operator name"},
                         Case{74, "Unknown abort code", "No alarm configured"},
                         Case{75, "Unknown abort code", "Unknown Error"}}) {
        std::string text;
        // The abort text is written into a string, while the error text comes back as a C string
        // and needs EXPECT_STREQ to compare characters instead of pointers.
        BACnetAbortPDU(c.code).GetErrorText(text);
        EXPECT_EQ(text, c.abort) << c.code;
        EXPECT_STREQ(BACnetErrorPDU::GetErrorCodeText(c.code), c.error) << c.code;
    }
}

} // namespace ZV_TEST_FILE_ID
