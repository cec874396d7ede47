// Modbus RTU, ASCII and TCP framing over the loopback port: byte-exact
// wrapping, and unwrapping of every example in every split of its bytes.
#include "CommProtocolModbus.h"

#include "Crc16.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "StreamSplitCheck.h"
#include "TestClock.h"
#include "ZVTestDissector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Cat;
using StreamSplit::Hex;
using StreamSplit::Outcome;
using StreamSplit::Text;

namespace {

// Builds the bare message a test hands to SendDataMessage: address, function code and data, with
// no CRC, LRC or MBAP header, since adding those is the job of the protocol under test.
IOTxFrameBuffer Frame(Bytes const& bytes)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return frame;
}

// Runs a CRC seeded with 0xFFFF over the message and appends it. The parameter is a copy, so the
// caller's bytes stay without a CRC and can serve as the expected unwrapped message.
Bytes WithCrc(Bytes bytes)
{
    CCrc16 crc(0xFFFF);
    for (unsigned char b : bytes)
        crc.AddByte(b);
    // RTU sends the CRC low byte first, unlike the big-endian fields inside the message: 01 03 00
    // 00 00 0A is followed by C5 CD.
    bytes.push_back(crc.GetLo());
    bytes.push_back(crc.GetHi());
    return bytes;
}

// Puts the 6-byte MBAP part in front: the id high byte first, two zero bytes of protocol id, then
// the length. The length counts the unit id as well as the PDU, so Mbap(0x1234, 6 bytes) starts 12
// 34 00 00 00 06. Its high byte is fixed at 0, so the size must stay below 256.
Bytes Mbap(unsigned short id, Bytes const& unitAndPdu)
{
    Bytes bytes {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 0, 0, 0,
                 static_cast<unsigned char>(unitAndPdu.size())};
    bytes.insert(bytes.end(), unitAndPdu.begin(), unitAndPdu.end());
    return bytes;
}

// A protocol of the given side and type; a TCP master has sent sends
// requests first, so that it expects transaction id `sends`.
StreamSplit::Maker Modbus(bool master, ModbusProtocolType type, int sends = 0)
{
    // The lambda copies the settings, and each call of it builds a fresh protocol, so neither held
    // bytes nor a transaction id carry over from one run to the next.
    return [=](CLoopbackPort& port, CRecordingMessageHandler& handler) {
        auto protocol = std::make_unique<CommProtocolModbus>(&port, &handler, 0, "Modbus", master, type, false);
        // Each send moves the transaction id on by one from 0. With sends = 1 the protocol accepts
        // Mbap(1, ...) and refuses Mbap(0, ...), which the TCP cases below depend on.
        for (int i = 0; i < sends; ++i)
            protocol->SendDataMessage(Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}), MessageHintsSend());
        return std::unique_ptr<CommProtocol>(std::move(protocol));
    };
}

// One protocol wired to a loopback port, a recording handler and a test clock. The member order
// matters: the port takes the clock, and the protocol takes the addresses of port and handler, so
// the protocol is built last and destroyed first.
struct Bench {
    Bench(bool master, ModbusProtocolType type) : protocol(&port, &handler, 0, "Modbus", master, type, false)
    {
        // The link between port and protocol goes both ways. The protocol got the port in its
        // constructor, and the port can be given the protocol only here, once all members exist.
        port.SetCommProtocol(&protocol);
    }
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolModbus protocol;
};

} // namespace

// Sends one request through each framing and compares with literal bytes instead of WithCrc or
// Mbap, so that a mistake in those helpers cannot hide the same mistake in the protocol.
TEST(CommProtocolModbus, WrapsRequestsByteExact)
{
    Bytes const request {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    struct Case {
        char const* name;
        bool master;
        ModbusProtocolType type;
        Bytes expected;
    };
    // The ASCII trailer is the two's complement of the byte sum: 01 + 03 + 0A = 0E, and 100 - 0E =
    // F2 in hex. The TCP length of 6 counts the unit id. A master's first id is 1, while a slave
    // that has received no request has only 0 to answer with.
    Case const cases[] = {
        {"RTU", true, ModbusProtocolTypeRTU, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}},
        {"ASCII", true, ModbusProtocolTypeASCII, Text(":01030000000AF2\r\n")},
        {"TCP, first request", true, ModbusProtocolTypeTCP,
         {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}},
        {"type 3 as TCP", true, ModbusProtocolTypeTCPAlternate,
         {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}},
        {"TCP slave, no request yet", false, ModbusProtocolTypeTCP,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(c.master, c.type);
        bench.protocol.SendDataMessage(Frame(request), MessageHintsSend());
        // The wrapped frame must leave in one send. The ASSERT also guards the GetSends()[0]
        // below.
        ASSERT_EQ(bench.port.GetSends().size(), 1u);
        EXPECT_EQ(Hex(bench.port.LastSentBytes()), Hex(c.expected));
        EXPECT_EQ(bench.port.GetSends()[0].flag, 0);
        // The handler hears of the completed message once the port finishes the send. The whole
        // call list is compared, so a second report or an error would fail the test too.
        bench.port.CompleteSend();
        EXPECT_EQ(bench.handler.Describe(false), std::vector<std::string> {"TxMessageComplete(0, 0)"});
    }
}

TEST(CommProtocolModbus, TcpTransactionIds)
{
    {
        // A master counts up from 1 and wraps at 16 bits.
        Bench master(true, ModbusProtocolTypeTCP);
        IOTxFrameBuffer const request = Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
        master.protocol.SendDataMessage(request, MessageHintsSend());
        // The first four hex digits are the two id bytes of the MBAP header.
        EXPECT_EQ(Hex(master.port.LastSentBytes()).substr(0, 4), "0001");
        // The send above used id 1. These 65535 turns bring the total to 65536 sends, so the last
        // id is 65536 modulo 65536 = 0: the counter passes through 0 and does not skip it.
        for (int i = 1; i < 65536; ++i) {
            // Without this the port would keep a record of every one of the 65536 frames.
            master.port.ClearSends();
            master.protocol.SendDataMessage(request, MessageHintsSend());
        }
        EXPECT_EQ(master.protocol.GetTransactionId(), 0);
        EXPECT_EQ(Hex(master.port.LastSentBytes()).substr(0, 4), "0000");
    }

    // A slave answers with the id of the request it received.
    Bench slave(false, ModbusProtocolTypeTCP);
    // The two id bytes differ, so an id echoed with its bytes swapped would show.
    slave.port.Deliver(Mbap(0x1234, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    slave.protocol.SendDataMessage(Frame({0x01, 0x03, 0x02, 0x00, 0x2A}), MessageHintsSend());
    // In order: id 1234, protocol id 0000, length 0005, then the five bytes 01 03 02 00 2A
    // unchanged.
    EXPECT_EQ(Hex(slave.port.LastSentBytes()), "12340000000501030200" "2A");
}

// Feeds each stream to a fresh protocol in every way of cutting it up and expects the same outcome
// each time. A result that depends on where a read from the port happens to end fails here.
TEST(CommProtocolModbus, UnwrapsInEverySplit)
{
    Bytes const readRequest {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    // The third byte is the count of data bytes, so the length is 3 + 4 = 7, or 9 on the wire with
    // the CRC.
    Bytes const readReply {0x01, 0x03, 0x04, 0x00, 0x2A, 0x01, 0x00};
    // Function 22 has no byte count; its 8 bytes are a fixed length.
    Bytes const maskReply {0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25};
    // In this request the byte count sits at index 6, which gives 7 + 4 = 11 bytes.
    Bytes const writeMultiple {0x11, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02};
    // Here the byte count sits at index 10, behind the read and the write ranges: 11 + 6 = 17
    // bytes.
    Bytes const readWrite {0x01, 0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06,
                           0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
    Bytes badCrc = WithCrc(readReply);
    // Only the last CRC byte changes. The length rule still finds the end of the frame, so all 9
    // bytes are dropped together and the good reply behind them comes out.
    badCrc.back() ^= 0x01;
    Bytes const asciiRequest = Text(":01030000000AF2\r\n");
    // The LRC again: 01 + 03 + 04 + 2A + 01 = 33, and 100 - 33 = CD in hex.
    Bytes const asciiReply = Text(":0103040" "02A0100CD\r\n");
    // A colon, 257 pairs of zeros, CR and LF: 1 + 514 + 2 = 517 characters. Zeros sum to an LRC of
    // 0, which the last pair matches, so only the length can be the reason for refusing it.
    std::string longAscii = ":";
    for (int i = 0; i < 257; ++i)
        longAscii += "00";
    longAscii += "\r\n";

    // An Outcome lists the messages delivered, the errors reported, the number of bytes discarded
    // and the number still held at the end, in that order.
    struct Case {
        char const* name;
        bool master;
        ModbusProtocolType type;
        int sends;
        Bytes stream;
        Outcome expected;
    };
    // Error 0 marks a broken frame, 1 a wrong transaction id and 2 a failed CRC or LRC. Noise
    // before a colon is discarded without an error. Most bad streams end in a good request, which
    // proves that the receiver finds the next frame: a bad LRC costs the 17 characters of its own
    // frame and nothing more. A message that is merely cut short is neither error nor discard; its
    // bytes stay held.
    Case const cases[] = {
        {"RTU exception reply", true, ModbusProtocolTypeRTU, 0, {0x01, 0x83, 0x02, 0xC0, 0xF1}, {{"018302"}, {}, 0, 0}},
        {"RTU read reply", true, ModbusProtocolTypeRTU, 0, WithCrc(readReply), {{Hex(readReply)}, {}, 0, 0}},
        {"RTU reply to function 22: 8 bytes and the CRC", true, ModbusProtocolTypeRTU, 0, WithCrc(maskReply),
         {{Hex(maskReply)}, {}, 0, 0}},
        {"two RTU replies in a row", true, ModbusProtocolTypeRTU, 0,
         Cat({WithCrc(readReply), {0x01, 0x83, 0x02, 0xC0, 0xF1}}), {{Hex(readReply), "018302"}, {}, 0, 0}},
        {"RTU reply with a bad CRC, then a good one", true, ModbusProtocolTypeRTU, 0,
         Cat({badCrc, WithCrc(readReply)}), {{Hex(readReply)}, {"error 2"}, 9, 0}},
        {"RTU reply cut short stays held", true, ModbusProtocolTypeRTU, 0, {0x01, 0x03, 0x04, 0x00, 0x2A},
         {{}, {}, 0, 5}},
        {"RTU requests on a slave", false, ModbusProtocolTypeRTU, 0,
         Cat({WithCrc(readRequest), WithCrc(writeMultiple), WithCrc(readWrite)}),
         {{Hex(readRequest), Hex(writeMultiple), Hex(readWrite)}, {}, 0, 0}},
        {"ASCII request and reply", true, ModbusProtocolTypeASCII, 0, Cat({asciiRequest, asciiReply}),
         {{Hex(readRequest), "010304002A0100"}, {}, 0, 0}},
        {"ASCII lower-case digits", true, ModbusProtocolTypeASCII, 0, Text(":01030000000af2\r\n"),
         {{Hex(readRequest)}, {}, 0, 0}},
        {"ASCII noise before the colon", true, ModbusProtocolTypeASCII, 0, Cat({Text("\r\n\x7f junk"), asciiRequest}),
         {{Hex(readRequest)}, {}, 8, 0}},
        {"ASCII with a bad LRC", true, ModbusProtocolTypeASCII, 0, Cat({Text(":01030000000AF3\r\n"), asciiRequest}),
         {{Hex(readRequest)}, {"error 2"}, 17, 0}},
        {"ASCII CR without LF", true, ModbusProtocolTypeASCII, 0, Cat({Text(":01030000000AF2\rX"), asciiRequest}),
         {{Hex(readRequest)}, {"error 0"}, 17, 0}},
        {"ASCII without CR", true, ModbusProtocolTypeASCII, 0, Cat({Text(":01030000000AF2\n"), asciiRequest}),
         {{Hex(readRequest)}, {"error 0"}, 16, 0}},
        {"ASCII with an unpaired digit", true, ModbusProtocolTypeASCII, 0, Cat({Text(":01030000000AF2F\r\n"), asciiRequest}),
         {{Hex(readRequest)}, {"error 0"}, 18, 0}},
        {"ASCII with 257 encoded bytes", true, ModbusProtocolTypeASCII, 0, Cat({Text(longAscii), asciiRequest}),
         {{Hex(readRequest)}, {"error 0"}, static_cast<int>(longAscii.size()), 0}},
        {"ASCII colon, CR, LF and nothing else", true, ModbusProtocolTypeASCII, 0, Cat({Text(":\r\n"), asciiRequest}),
         {{Hex(readRequest)}, {"error 0"}, 3, 0}},
        {"TCP reply to the first request", true, ModbusProtocolTypeTCP, 1, Mbap(1, readReply), {{Hex(readReply)}, {}, 0, 0}},
        {"TCP reply with id 0, then the one with id 1", true, ModbusProtocolTypeTCP, 1,
         Cat({Mbap(0, readReply), Mbap(1, readReply)}), {{Hex(readReply)}, {"error 1"}, 13, 0}},
        {"two TCP requests on a slave", false, ModbusProtocolTypeTCP, 0,
         Cat({Mbap(7, readRequest), Mbap(8, writeMultiple)}), {{Hex(readRequest), Hex(writeMultiple)}, {}, 0, 0}},
        {"TCP reply cut inside its length", true, ModbusProtocolTypeTCP, 1, {0x00, 0x01, 0x00, 0x00, 0x00},
         {{}, {}, 0, 5}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The sends happen inside the maker, before the stream arrives, so the TCP replies meet
        // the right expected id.
        StreamSplit::ExpectEverySplit(Modbus(c.master, c.type, c.sends), c.stream, c.expected);
    }
}

// Each public function code framed over RTU by its own length rule, as a
// reply on a master and as a request on a slave, with a message behind it
// that must come out whole too.
TEST(CommProtocolModbus, RtuFramesEveryPublicFunctionCode)
{
    struct Case {
        char const* name;
        Bytes message;
    };
    // This reply carries no total length. Its end is found by walking the objects: 8 bytes up to
    // the object count of 3, then an id, a length and the text for each, so 8 + 5 + 4 + 7 = 24
    // bytes.
    Bytes const deviceIdReply {0x01, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03, 'A', 'c', 'm',
                         0x01, 0x02, 'P', '7', 0x02, 0x05, 'V', '2', '.', '1', '1'};
    // Most replies have a byte count at index 2, for a length of 3 + count. Function 24 has a
    // two-byte count instead, so 00 06 gives 4 + 6 = 10. Return Query Data echoes data of a length
    // it does not state, so three sizes are tried, and the CRC has to show where each ends.
    std::vector<Case> const replies {
        {"1 Read Coils", {0x01, 0x01, 0x02, 0xCD, 0x01}},
        {"2 Read Discrete Inputs", {0x01, 0x02, 0x01, 0x35}},
        {"3 Read Holding Registers", {0x01, 0x03, 0x02, 0x00, 0x2A}},
        {"4 Read Input Registers", {0x01, 0x04, 0x02, 0x00, 0x0A}},
        {"5 Write Single Coil", {0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00}},
        {"6 Write Single Register", {0x01, 0x06, 0x00, 0x01, 0x00, 0x03}},
        {"7 Read Exception Status", {0x01, 0x07, 0x6D}},
        {"8 Return Query Data, 2 bytes", {0x01, 0x08, 0x00, 0x00, 0xA5, 0x37}},
        {"8 Return Query Data, 4 bytes", {0x01, 0x08, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}},
        {"8 Return Query Data, 10 bytes",
         {0x01, 0x08, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}},
        {"8 Return Bus Message Count", {0x01, 0x08, 0x00, 0x0B, 0x00, 0x07}},
        {"11 Get Comm Event Counter", {0x01, 0x0B, 0xFF, 0xFF, 0x01, 0x08}},
        {"12 Get Comm Event Log", {0x01, 0x0C, 0x08, 0x00, 0x00, 0x01, 0x08, 0x01, 0x21, 0x20, 0x00}},
        {"15 Write Multiple Coils", {0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A}},
        {"16 Write Multiple Registers", {0x01, 0x10, 0x00, 0x01, 0x00, 0x02}},
        {"17 Report Server ID", {0x01, 0x11, 0x03, 0x0A, 0xFF, 0x41}},
        {"20 Read File Record",
         {0x01, 0x14, 0x0C, 0x05, 0x06, 0x0D, 0xFE, 0x00, 0x20, 0x05, 0x06, 0x33, 0xCD, 0x00, 0x40}},
        {"21 Write File Record",
         {0x01, 0x15, 0x0D, 0x06, 0x00, 0x04, 0x00, 0x07, 0x00, 0x03, 0x06, 0xAF, 0x04, 0xBE, 0x10, 0x0D}},
        {"22 Mask Write Register", {0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}},
        {"23 Read/Write Multiple Registers",
         {0x01, 0x17, 0x0C, 0x00, 0xFE, 0x0A, 0xCD, 0x00, 0x01, 0x00, 0x03, 0x00, 0x0D, 0x00, 0xFF}},
        {"24 Read FIFO Queue", {0x01, 0x18, 0x00, 0x06, 0x00, 0x02, 0x01, 0xB8, 0x12, 0x84}},
        {"24 Read FIFO Queue, empty", {0x01, 0x18, 0x00, 0x02, 0x00, 0x00}},
        {"43 Read Device Identification", deviceIdReply},
        {"43 Read Device Identification, no objects", {0x01, 0x2B, 0x0E, 0x04, 0x81, 0x00, 0x00, 0x00}},
        {"unknown code 65: address and code", {0x01, 0x41}},
    };
    // The same codes follow other rules as requests. Functions 7, 11, 12 and 17 are just address
    // and code, 1 to 6 are a fixed 6 bytes, and function 15 counts at index 6: 7 + 2 = 9 bytes.
    std::vector<Case> const requests {
        {"1 Read Coils", {0x01, 0x01, 0x00, 0x13, 0x00, 0x13}},
        {"2 Read Discrete Inputs", {0x01, 0x02, 0x00, 0xC4, 0x00, 0x16}},
        {"3 Read Holding Registers", {0x01, 0x03, 0x00, 0x6B, 0x00, 0x03}},
        {"4 Read Input Registers", {0x01, 0x04, 0x00, 0x08, 0x00, 0x01}},
        {"5 Write Single Coil", {0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00}},
        {"6 Write Single Register", {0x01, 0x06, 0x00, 0x01, 0x00, 0x03}},
        {"7 Read Exception Status", {0x01, 0x07}},
        {"8 Return Query Data, 2 bytes", {0x01, 0x08, 0x00, 0x00, 0xA5, 0x37}},
        {"8 Return Query Data, 4 bytes", {0x01, 0x08, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}},
        {"8 Restart Communications", {0x01, 0x08, 0x00, 0x01, 0xFF, 0x00}},
        {"11 Get Comm Event Counter", {0x01, 0x0B}},
        {"12 Get Comm Event Log", {0x01, 0x0C}},
        {"15 Write Multiple Coils", {0x01, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}},
        {"16 Write Multiple Registers", {0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02}},
        {"17 Report Server ID", {0x01, 0x11}},
        {"20 Read File Record",
         {0x01, 0x14, 0x0E, 0x06, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x06, 0x00, 0x03, 0x00, 0x09, 0x00, 0x02}},
        {"21 Write File Record",
         {0x01, 0x15, 0x0D, 0x06, 0x00, 0x04, 0x00, 0x07, 0x00, 0x03, 0x06, 0xAF, 0x04, 0xBE, 0x10, 0x0D}},
        {"22 Mask Write Register", {0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}},
        {"23 Read/Write Multiple Registers",
         {0x01, 0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}},
        {"24 Read FIFO Queue", {0x01, 0x18, 0x04, 0xDE}},
        {"43 Read Device Identification", {0x01, 0x2B, 0x0E, 0x01, 0x00}},
        {"unknown code 65: address and code", {0x01, 0x41}},
    };
    // The message behind each one. A length taken too short or too long would eat into it or leave
    // bytes in front of it, so it would not come out whole.
    Bytes const nextReply {0x01, 0x83, 0x02};
    Bytes const nextRequest {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    // The side decides the rule, since the bytes alone do not tell a request from a reply:
    // function 3 is 6 bytes as a request here and 5 as a reply.
    for (bool master : {true, false}) {
        Bytes const& next = master ? nextReply : nextRequest;
        for (auto const& c : master ? replies : requests) {
            SCOPED_TRACE(std::string(master ? "reply " : "request ") + c.name);
            // RTU carries no transaction id, so no request has to be sent first.
            StreamSplit::ExpectEverySplit(Modbus(master, ModbusProtocolTypeRTU), Cat({WithCrc(c.message), WithCrc(next)}),
                                          {{Hex(c.message), Hex(next)}, {}, 0, 0});
        }
    }

    // The exception reply of every public code.
    for (unsigned char function : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 15, 16, 17, 20, 21, 22, 23, 24, 43}) {
        SCOPED_TRACE(function);
        // The top bit of the function code marks an exception, and one exception code follows, so
        // the length is 3 whatever the function's normal reply looks like. Function 43 (0x2B)
        // becomes 0xAB.
        Bytes const exception {0x01, static_cast<unsigned char>(function | 0x80), 0x01};
        StreamSplit::ExpectEverySplit(Modbus(true, ModbusProtocolTypeRTU), Cat({WithCrc(exception), WithCrc(nextReply)}),
                                      {{Hex(exception), Hex(nextReply)}, {}, 0, 0});
    }
}

// The examples as they came off the wire, CRC included.
TEST(CommProtocolModbus, RtuFramesReadExceptionStatusAndDeviceIdentification)
{
    struct Case {
        char const* name;
        bool master;
        // The CRC is written out here and not made by WithCrc, so these cases do not depend on
        // CCrc16 agreeing with itself.
        Bytes wire;
        char const* message;
    };
    Case const cases[] = {
        {"FC 7 reply", true, {0x01, 0x07, 0x6D, 0xE3, 0xDD}, "01076D"},
        {"FC 43 Read Device Identification request", false, {0x01, 0x2B, 0x0E, 0x01, 0x00, 0x70, 0x77}, "012B0E0100"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StreamSplit::ExpectEverySplit(Modbus(c.master, ModbusProtocolTypeRTU), c.wire, {{c.message}, {}, 0, 0});
    }
}

// Lengths from bytes that are not all held yet reach past the held bytes;
// lengths that cannot be Modbus messages are taken as an unknown code (2),
// and a Return Query Data message that no CRC confirms as the fixed 6: none
// waits for more bytes than an RTU message can have.
TEST(CommProtocolModbus, ExpectedRtuLengthOfPartialAndImpossibleMessages)
{
    Bytes deviceId {0x01, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0xFF};
    // The first of two objects claims 255 bytes, which are all present: 8 + 2 + 255 = 265, already
    // past the 254 an RTU message can have before its CRC.
    deviceId.resize(deviceId.size() + 255, 0x41);
    Bytes diagnostics {0x01, 0x08, 0x00, 0x00};
    // 256 bytes, the full size of an RTU message with its CRC, with zeros that match no CRC at any
    // of the possible lengths.
    diagnostics.resize(256, 0x00);
    struct Case {
        char const* name;
        bool master;
        Bytes bytes;
        unsigned int expected;
    };
    // A partial message yields the length needed to read its next length field: the function 24
    // count ends at index 3, so 4, and the object count of function 43 is at index 7, so 8. With a
    // first object of one byte, the second one's length ends at 8 + 3 + 2 = 13. A byte count of
    // 250 gives 254, the largest length allowed, while 4096 falls back to 2.
    Case const cases[] = {
        {"FC 24 reply, count not held", true, {0x01, 0x18, 0x00}, 4},
        {"FC 24 reply with a byte count of 4096", true, {0x01, 0x18, 0x10, 0x00}, 2},
        {"FC 24 reply with a byte count of 250", true, {0x01, 0x18, 0x00, 0xFA}, 254},
        {"FC 43 reply, MEI type not held", true, {0x01, 0x2B}, 3},
        {"FC 43 reply, object count not held", true, {0x01, 0x2B, 0x0E, 0x01, 0x01}, 8},
        {"FC 43 reply, second object's length not held", true,
         {0x01, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x41, 0x01}, 13},
        {"FC 43 reply whose objects run past 254 bytes", true, deviceId, 2},
        {"FC 43 reply, CANopen MEI type", true, {0x01, 0x2B, 0x0D, 0x00}, 2},
        {"FC 43 request, CANopen MEI type", false, {0x01, 0x2B, 0x0D, 0x00}, 2},
        {"FC 8 Return Query Data, sub-function not held", false, {0x01, 0x08, 0x00}, 6},
        {"FC 8 Return Query Data, CRC not held", false, {0x01, 0x08, 0x00, 0x00, 0x12, 0x34, 0x56}, 6},
        {"FC 8 Return Query Data that no CRC confirms", true, diagnostics, 6},
        {"FC 20 request, byte count not held", false, {0x01, 0x14}, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The length returned leaves out the CRC. The function is static and works on the given
        // bytes alone, so no port or protocol object is needed.
        EXPECT_EQ(CommProtocolModbus::ExpectedRTULength(c.master, c.bytes.data(), static_cast<unsigned int>(c.bytes.size())),
                  c.expected);
    }
}

TEST(CommProtocolModbus, TcpReplyWithAnotherIdIsLoggedAndDropped)
{
    Bench bench(true, ModbusProtocolTypeTCP);
    bench.protocol.SendDataMessage(Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}), MessageHintsSend());
    // Forgets the calls made by the send, so that the list below holds only what the reply caused.
    bench.handler.Clear();
    // The send made 1 the expected id. The frame is well formed apart from its id of 0, and its 6
    // + 5 = 11 bytes are dropped without reaching the handler as a message.
    bench.port.Deliver(Mbap(0, {0x01, 0x03, 0x02, 0x00, 0x2A}));
    EXPECT_EQ(bench.handler.Describe(),
              (std::vector<std::string> {"Log(Rx Modbus TCP Transaction Id 0 when expecting 1)",
                                         "ReportCommunicationError(1)", "Log(*** Discard 11 bytes)",
                                         "ReportDiscardedBytes(11)"}));
}

TEST(CommProtocolModbus, TcpLengthOutsideModbusIsAFramingError)
{
    // No Modbus message has an MBAP length below 2 or above 254: the header
    // is refused at once instead of waiting for bytes that never come.
    for (unsigned char length : {0, 1, 255}) {
        SCOPED_TRACE(length);
        for (bool master : {true, false}) {
            Bench bench(master, ModbusProtocolTypeTCP);
            // Protocol id and length high byte are valid zeros, so the low length byte is the only
            // thing that can be wrong.
            Bytes const header {0x00, 0x00, 0x00, 0x00, 0x00, length};
            // Byte by byte, so that the refusal has to come with the sixth byte. The single entry
            // for each call below also shows that nothing was reported earlier.
            for (unsigned char byte : header)
                bench.port.Deliver({byte});
            auto const calls = bench.handler.Describe(false);
            // The order is part of the check: the discard, then the framing error, then the failed
            // send. Both sides report the same three calls.
            EXPECT_EQ(calls, (std::vector<std::string> {"ReportDiscardedBytes(6)", "ReportCommunicationError(0)",
                                                        "TxMessageFailed(16)"}));
            // Nothing of the refused header may stay behind, or it would be read as the start of
            // the next message.
            EXPECT_EQ(bench.protocol.GetRxByteCount(), 0u);
        }
    }
}

TEST(CommProtocolModbus, TcpLengthsTwoAnd254AreMessages)
{
    Bench bench(false, ModbusProtocolTypeTCP);
    Bytes pdu(253, 0x00);
    pdu[0] = 0x01;
    // Both frames come in one delivery, so the second must be found right behind the first. The
    // first has the smallest length allowed, 2: unit id and function code with no data.
    bench.port.Deliver(Cat({Mbap(1, {0x01, 0x07}), Mbap(2, pdu)}));
    EXPECT_EQ(bench.handler.GetMessages().size(), 2u);
}

TEST(CommProtocolModbus, SlaveDropsAPartialRequest150msAfterItsLastByte)
{
    // The timeout does not depend on the framing, so the same raw bytes go to all three. In ASCII
    // they contain no colon and are still held until the timer ends.
    for (ModbusProtocolType type : {ModbusProtocolTypeRTU, ModbusProtocolTypeASCII, ModbusProtocolTypeTCP}) {
        SCOPED_TRACE(type);
        Bench bench(false, type);
        bench.port.Deliver({0x01, 0x03});
        EXPECT_EQ(bench.port.GetTimerDelayMilliseconds(), 150);
        // The second delivery restarts the 150 ms. It comes at 100, so the bytes are still held at
        // 100 + 149 = 249 and dropped at 250. A timer left running from the first byte would have
        // dropped them at 150.
        bench.port.AdvanceTime(100);
        bench.port.Deliver({0x00});
        bench.port.AdvanceTime(149);
        EXPECT_EQ(bench.protocol.GetRxByteCount(), 3u);
        bench.port.AdvanceTime(1);
        EXPECT_EQ(bench.protocol.GetRxByteCount(), 0u);
        // The three bytes go in one discard, with no communication error reported.
        EXPECT_EQ(bench.handler.Describe(), (std::vector<std::string> {"Log(*** Discard 3 bytes)", "ReportDiscardedBytes(3)"}));

        // A whole request leaves nothing held and the timer disarmed.
        bench.handler.Clear();
        Bytes const request {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
        // The same request in the framing under test. The id 5 is arbitrary, since a slave takes
        // whatever id the request brings.
        Bytes const wire = type == ModbusProtocolTypeRTU     ? WithCrc(request)
                           : type == ModbusProtocolTypeASCII ? Text(":01030000000AF2\r\n")
                                                              : Mbap(5, request);
        bench.port.Deliver(wire);
        // A timer still armed here would fire later with nothing to drop.
        EXPECT_FALSE(bench.port.IsTimerArmed());
        EXPECT_EQ(bench.handler.GetMessages(), std::vector<Bytes> {request});
    }
}

// Unlike the slave, a master runs no timer on a partial reply. What ends the wait is the next
// request.
TEST(CommProtocolModbus, MasterKeepsAPartialReplyUntilItsNextSend)
{
    Bench bench(true, ModbusProtocolTypeRTU);
    bench.port.Deliver({0x01, 0x03, 0x04});
    EXPECT_FALSE(bench.port.IsTimerArmed());
    // A full minute passes and the three bytes are still there, which rules out a longer timeout
    // as well as the slave's.
    bench.port.AdvanceTime(60000);
    EXPECT_EQ(bench.protocol.GetRxByteCount(), 3u);
    // Sending drops the old fragment first; otherwise the reply to this request would be appended
    // to it and misread.
    bench.protocol.SendDataMessage(Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}), MessageHintsSend());
    EXPECT_EQ(bench.handler.Describe(), (std::vector<std::string> {"Log(*** Discard 3 bytes)", "ReportDiscardedBytes(3)"}));
    EXPECT_EQ(bench.protocol.GetRxByteCount(), 0u);
}

TEST(CommProtocolModbus, LinkFailureDiscardsHeldBytes)
{
    Bench bench(false, ModbusProtocolTypeRTU);
    // A partial request on a slave also arms the timer, so the failure has two things to clear:
    // the bytes and the timer.
    bench.port.Deliver({0x01, 0x10, 0x00});
    bench.port.FailLink();
    EXPECT_EQ(bench.protocol.GetRxByteCount(), 0u);
    EXPECT_FALSE(bench.port.IsTimerArmed());
    // The dropped bytes are reported once. With the timer disarmed, no timeout can report them
    // again.
    EXPECT_EQ(bench.handler.Describe(false), std::vector<std::string> {"ReportDiscardedBytes(3)"});
}

TEST(CommProtocolModbus, ReceiveFrameKeepsAtMost512Bytes)
{
    // Every unwrapped Modbus message fits; the longest a slave can frame is a
    // function 23 request with 255 bytes to write.
    Bytes request {0x01, 0x17, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x7F, 0xFF};
    // The byte count 0xFF at index 10 gives 11 + 255 = 266 bytes, or 268 with the CRC, well inside
    // 512. The register count of 0x7F would mean 254 bytes, so this also shows that the framing
    // goes by the byte count alone.
    request.resize(request.size() + 255, 0xA5);
    Bench bench(false, ModbusProtocolTypeRTU);
    bench.port.Deliver(WithCrc(request));
    EXPECT_EQ(bench.handler.GetMessages(), std::vector<Bytes> {request});
}

TEST(CommProtocolModbus, WrappedFramesDecodeInWiresharksDissectors)
{
    // Requests wrapped by the protocol and replies as a slave wraps them, as
    // TCP payloads: RTU frames decoded as mbrtu, MBAP frames as mbtcp. The
    // dissector must find each frame whole, with the unit and function the
    // frame carries.
    std::vector<Bytes> const pdus {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A},
                                   {0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
                                   {0x01, 0x05, 0x00, 0xAC, 0xFF, 0x00},
                                   {0x11, 0x01, 0x00, 0x13, 0x00, 0x25}};
    // One bench sends all four requests of a type, so the TCP frames carry the ids 1 to 4 like a
    // real conversation.
    for (ModbusProtocolType type : {ModbusProtocolTypeRTU, ModbusProtocolTypeTCP}) {
        SCOPED_TRACE(type);
        std::vector<Bytes> frames;
        Bench bench(true, type);
        for (auto const& pdu : pdus) {
            bench.protocol.SendDataMessage(Frame(pdu), MessageHintsSend());
            // Copied after each send, because LastSentBytes gives only the latest frame.
            frames.push_back(bench.port.LastSentBytes());
        }
        bool const rtu = type == ModbusProtocolTypeRTU;
        // The port has to be the same in the call and in the tshark options. RTU over TCP has no
        // port of its own, so -d assigns it, while mbtcp takes the port as a preference.
        ZVDissectorResult const result = ZVCheckFramesWithDissector(
            frames, ZVDissectorTransport::Tcp, 15020, rtu ? "mbrtu" : "mbtcp", {"modbus.func_code", "mbtcp.unit_id", "mbrtu.unit_id"},
            rtu ? std::vector<std::string> {"-d", "tcp.port==15020,mbrtu"}
                : std::vector<std::string> {"-o", "mbtcp.tcp.port:15020"});
        // GTEST_SKIP returns from the whole test, so when the dissector cannot run for RTU, TCP is
        // not tried either.
        if (result.skipped)
            GTEST_SKIP() << result.error;
        EXPECT_TRUE(result.ok) << result.error;
        // One packet for each frame. This must hold before the loop uses the same index for both
        // lists.
        ASSERT_EQ(result.packets.size(), pdus.size());
        for (size_t i = 0; i < pdus.size(); ++i) {
            // The dissector prints the fields in decimal, as to_string does: function 0x10 is
            // compared as "16" and unit 0x11 as "17".
            EXPECT_EQ(result.Field(i, "modbus.func_code"), std::to_string(pdus[i][1]));
            EXPECT_EQ(result.Field(i, rtu ? "mbrtu.unit_id" : "mbtcp.unit_id"), std::to_string(pdus[i][0]));
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
