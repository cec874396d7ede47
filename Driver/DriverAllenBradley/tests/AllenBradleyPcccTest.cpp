/*
 * Checks the PCCC layer byte by byte against a fake host: how a data address is encoded, how a
 * request is wrapped for DF1, CSP v4 and EtherNet/IP, and how a reply is unwrapped and judged. The
 * table tests share one host but give each row its own TNS counter and transaction, so no row
 * depends on the one before. The reply test builds a request first, because the reply's TNS is
 * compared with that request's. Two further tests cover the cutting of long error texts and the
 * wrap of the TNS counter.
 */
#include "AllenBradleyDeviceErrors.h"
#include "AllenBradleyTransFileRead.h"
#include "AllenBradleyTransPoll.h"
#include "AllenBradleyTransactionRunner.h"
#include "IORxFrameByteArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;

TEST(AllenBradleyPccc, DataAddressFields)
{
    // The offset counts 16-bit words from the start of the address and carries into the element by
    // the file type's element size. A string takes 42 words, so ST9:0 with offset 43 is element 1,
    // word 1.
    struct Row {
        char const* m_Address;
        unsigned int m_Offset;
        bool m_bTyped;
        char const* m_Bytes;
    };
    // The bit of B3:2/5 leaves no trace in the bytes, which name element 2, sub-element 0. In the
    // logical binary form the file number is escaped like an element: file 255 becomes FF FF 00.
    Row const rows[] = {
        // An element above 254 takes 0xFF and a u16.
        {"N7:300", 0, true, "07 89 FF 2C 01 00"},
        // Three words per timer: word 4 + 3 x 2 is element 3, word 1.
        {"T4:2", 4, true, "04 86 03 01"},
        {"F8:3", 1, true, "08 8A 03 01"},
        {"ST9:0", 43, true, "09 8D 01 01"},
        {"B3:2/5", 0, true, "03 85 02 00"},
        // Outputs and inputs are files 0 and 1; the word moves, not the slot.
        {"O:0", 0, true, "00 8B 00 00"},
        {"I:1", 0, true, "01 8C 01 00"},
        {"I:1.2", 3, true, "01 8C 01 05"},
        // PLC-5 logical binary addressing: level mask, level 0, file,
        // element, sub-element.
        {"N7:5", 0, false, "0F 00 07 05 00"},
        {"N7:300", 0, false, "0F 00 07 FF 2C 01 00"},
        {"N255:0", 0, false, "0F 00 FF FF 00 00 00"},
    };
    CFakeTransactionHost host;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Address);
        CAllenBradleyTNS tns;
        // The N7:0 and the count of 1 only satisfy the constructor. The address under test goes to
        // EncodeDataAddress, and the typed flag in the parameters selects which of the two
        // encodings it uses.
        AllenBradleyTransFileRead read(host, {1, 1}, Df1Parameters(row.m_bTyped), tns, Address("N7:0"), 1);
        IOTxFrameBuffer frame;
        read.EncodeDataAddress(Address(row.m_Address), row.m_Offset, frame);
        EXPECT_EQ(Hex(BytesOf(frame)), row.m_Bytes);
    }
}

// The same diagnostic-status packet on each link.
TEST(AllenBradleyPccc, RequestEnvelopes)
{
    struct Row {
        char const* m_What;
        AllenBradleyLinkKind m_Kind;
        char const* m_Bytes;
    };
    // The lengths follow from the 5-byte packet. CSP v4 counts 4 + 5 = 9 after its header.
    // EtherNet/IP counts 16 bytes of item framing and an 18-byte data item, together 34 or 0x22.
    Row const rows[] = {
        {"DF1: destination, source, packet", ABLinkDF1HalfDuplex, "05 02 06 00 13 00 03"},
        {"CSP v4: 28-byte header, big-endian length, 00 05 00 00",
         ABLinkCSPv4,
         "01 07 00 09 44 33 22 11 00 00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 05 00 00 06 00 13 00 03"},
        {"EtherNet/IP: SendRRData, null address item, data item with execute PCCC, path, requestor id",
         ABLinkEthernetIP,
         "6F 00 22 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 14 00 02 00 00 00 00 00 B2 00 12 00 "
         "4B 02 20 67 24 01 07 00 00 00 00 00 00 06 00 13 00 03"},
    };
    CFakeTransactionHost host;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        AllenBradleyProtocolParameters parameters = Df1Parameters();
        parameters.m_LinkKind = row.m_Kind;
        // Only the CSP v4 row shows this word, low byte first as 44 33 22 11; the EtherNet/IP row
        // expects zeros in its session field.
        parameters.m_Words[1] = 0x11223344;
        parameters.m_DestinationNode = 5;
        parameters.m_SourceNode = 2;
        CAllenBradleyTNS tns;
        AllenBradleyTransPollPCCC poll(host, {1, 1}, parameters, tns, nullptr);
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        // The 7 appears in the CSP v4 header as 07 00 00 00, while the 07 in the EtherNet/IP row
        // is the length of the requestor id. The TNS 0x13 goes out low byte first as 13 00.
        poll.BuildAllenBradleyRequest(7, 0x13, frame, hints);
        EXPECT_EQ(Hex(BytesOf(frame)), row.m_Bytes);
        EXPECT_EQ(poll.GetRequestTNS(), 0x13);
    }
}

// A reply answers with its TNS and status; a fault fails the transaction
// with the PLC's text, a reply too short for what it must hold as a reply
// format error. A good reply's data (here one diagnostic status byte) is
// found inside each link's envelope.
TEST(AllenBradleyPccc, ReplyChecks)
{
    // Parentheses give 32 zero bytes, the 28-byte header and 4 more, so the packet starts at
    // offset 32. Braces would give a vector of just two bytes.
    Bytes csp(32, 0);
    for (unsigned char byte : {0x46, 0x00, 0x13, 0x00, 0xAA})
        csp.push_back(byte);
    // Status 0, one word of additional status, requestor id of 7 bytes, in
    // a SendRRData reply.
    Bytes const eip = EipReply({0xCB, 0x00, 0x00, 0x01, 0xAA, 0xBB, 7, 0, 0, 0, 0, 0, 0, 0x46, 0x00, 0x13, 0x00, 0xAA});
    struct Row {
        char const* m_What;
        AllenBradleyLinkKind m_Kind;
        Bytes m_Reply;
        uint8_t m_Code;
        unsigned int m_DeviceCode;
        std::string m_Text;
    };
    // Code 13 goes with an error the device reported or a wrong TNS, code 12 with a reply that is
    // too short. Status 0xF0 needs one more byte after the TNS: with 07 there it is a device
    // error, without it a format error.
    std::vector<Row> const rows = {
        {"good", ABLinkDF1FullDuplex, {0, 1, 0x46, 0, 0x13, 0, 0xAA}, 0, 0, ""},
        {"good on CSP v4", ABLinkCSPv4, csp, 0, 0, ""},
        {"good on EtherNet/IP", ABLinkEthernetIP, eip, 0, 0, ""},
        {"TNS of another request", ABLinkDF1FullDuplex, {0, 1, 0x46, 0, 0x12, 0}, 13, 1,
         "TNS Missmatch: Received 0012h, expected 0013h"},
        {"extended status", ABLinkDF1FullDuplex, {0, 1, 0x46, 0xF0, 0x13, 0, 0x07}, 13, 0xF0,
         "Extended Status Code 07h - File is wrong size"},
        {"status", ABLinkDF1FullDuplex, {0, 1, 0x46, 0x10, 0x13, 0}, 13, 0x10,
         "Status Code 10h - Illegal command or format"},
        {"unknown status", ABLinkDF1FullDuplex, {0, 1, 0x46, 0x11, 0x13, 0}, 13, 0x11,
         "Status Code 11h - Unknown error"},
        {"unknown extended status", ABLinkDF1FullDuplex, {0, 1, 0x46, 0xF0, 0x13, 0, 0x19}, 13, 0xF0,
         "Extended Status Code 19h - Unknown error"},
        {"extended status with the byte 0x06", ABLinkDF1FullDuplex, {0, 1, 0x46, 0xF0, 0x13, 0, 0x0C}, 13, 0xF0,
         std::string("Extended Status Code 0Ch - Condition cannot be generated \x06 resource is not available")},
        {"extended status missing", ABLinkDF1FullDuplex, {0, 1, 0x46, 0xF0, 0x13, 0}, 12, 0, "*"},
        {"no TNS", ABLinkDF1FullDuplex, {0, 1, 0x46, 0}, 12, 0, "*"},
        {"nothing", ABLinkDF1FullDuplex, {}, 12, 0, "*"},
        {"CSP v4", ABLinkCSPv4, Bytes(32, 0), 12, 0, "*"},
        {"EtherNet/IP, CIP status", ABLinkEthernetIP, EipReply({0xCB, 0, 0x08, 0}), 13, 8,
         "General Status 08 (Service not supported)"},
        {"EtherNet/IP, requestor id past the end", ABLinkEthernetIP, EipReply({0xCB, 0, 0, 1, 0, 0, 7, 0}), 12, 0, "*"},
    };
    CFakeTransactionHost host;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        AllenBradleyProtocolParameters parameters = Df1Parameters();
        parameters.m_LinkKind = row.m_Kind;
        CAllenBradleyTNS tns;
        AllenBradleyTransPollPCCC poll(host, {1, 1}, parameters, tns, nullptr);
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        poll.BuildAllenBradleyRequest(1, 0x13, frame, hints);
        IORxFrameByteArray const reply(row.m_Reply.data(), static_cast<unsigned int>(row.m_Reply.size()));
        // True is expected for the failing rows as well: a bad reply still ends the transaction,
        // and the outcome is read from the completion code.
        EXPECT_TRUE(poll.ProcessAllenBradleyReply(1, reply));
        EXPECT_EQ(poll.GetCompletionCode(), row.m_Code) << poll.GetErrorText();
        EXPECT_EQ(poll.GetDeviceErrorCode(), row.m_DeviceCode);
        // An asterisk marks rows whose wording is left open, so only their codes are checked.
        if (row.m_Text != "*")
            EXPECT_EQ(poll.GetErrorText(), row.m_Text);
        if (row.m_Code == 0)
            EXPECT_EQ(poll.GetModelIdentity().GetModelName(), "Unknown");
    }
}

TEST(AllenBradleyPccc, LongTextsAreCut)
{
    std::string const long_text(200, 'x');
    std::string const text = AllenBradleyErrorPCCCSTS::FormatText("Status Code %02Xh - %s", 0x10, long_text.c_str());
    // Uncut, the text would be 18 + 200 characters. The limit leaves one place for the terminator,
    // and the three dots count towards it.
    EXPECT_EQ(text.size(), AllenBradleyErrorPCCCSTS::TextSize - 1);
    EXPECT_EQ(text.substr(0, 20), "Status Code 10h - xx");
    EXPECT_EQ(text.substr(text.size() - 4), "x...");
    EXPECT_EQ(AllenBradleyErrorPCCCSTS::FormatText("%02X %s", 1, "short"), "01 short");
}

TEST(AllenBradleyPccc, TNSCounter)
{
    CAllenBradleyTNS tns;
    EXPECT_EQ(tns.GetNextTNS(), 1);
    EXPECT_EQ(tns.GetNextTNS(), 2);
    // The loop makes 65533 calls, which return 3 up to 0xFFFF. The next value is therefore the
    // wrap to 0, which is handed out like any other number.
    for (int i = 2; i < 0xFFFF; ++i)
        tns.GetNextTNS();
    EXPECT_EQ(tns.GetNextTNS(), 0);
    EXPECT_EQ(tns.GetNextTNS(), 1);
}

} // namespace ZV_TEST_FILE_ID
