// The MELSEC channels against a scripted PLC: binary 1E/3E over TCP and UDP
// on 127.0.0.1, and the ASCII formats 1-4 on a pty pair. Reads, writes, bit
// writes, polls and clock settings run through the channel's own I/O and
// link protocol.
#include "FakeChannel.h"
#include "MelsecDriver.h"
#include "MelsecPtySlavePLC.h"
#include "MelsecRig.h"
#include "MelsecTagChannel.h"
#include "MetadataTagType.h"
#include "Value.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;

// MELSEC channels of the plug-in's own instance.
struct ChannelRig : ZVTestPluginChannelRig<MelsecTagChannel> {
    ChannelRig() : ZVTestPluginChannelRig(MelsecDriver()) {}
    MelsecTagChannel* Add(MetadataTagType const& type, std::map<std::string, CValue> values)
    {
        // The qualified call is needed because this two-argument Add hides the base one; without
        // the qualifier the compiler would look only here and reject the three arguments.
        return ZVTestPluginChannelRig::Add(type, 101, std::move(values));
    }
};

// The same exchanges for every transport: each a transaction and the
// request/reply pairs the PLC sees.
struct Exchange {
    char const* name;
    // A factory rather than a finished transaction, because the host belongs to a rig built later
    // and the protocol parameters come from the channel under test.
    std::function<CChannelTrans*(CFakeTransactionHost&, MelsecProtocolParameters const&)> make;
    // The number of entries is also the number of requests the test waits for, so a frame that
    // gets no reply, such as the master's ACK, needs an entry of its own.
    std::vector<ZVReplayEntry> entries;
};

std::string HexOf(std::vector<unsigned char> const& bytes)
{
    return Hex(bytes);
}

// A-series (1E) and QnA (3E) exchanges; the clock words are wildcards.
std::vector<Exchange> EthernetExchanges()
{
    // The lambdas capture this by value: they are returned inside the exchanges and run after this
    // local is gone.
    TagIdentification const tag{41, 1};
    return {
        {"1E read", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
             // The frame carries D100 as 64000000 (100, low byte first), device 2044 (" D") and
             // 0200 for two words. A 1E reply opens with the command plus 80, here 81, then the
             // end code 00 and the words 7 and 8.
             return new CMelsecTransReadWord(host, tag, p, PLC(1, 256), Address(1, "D100"), 2, nullptr);
         },
         {{"01FF0A00640000002044" "0200", "8100" "0700" "0800"}}},
        {"3E write", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
             // The length field 1000 is 16, the bytes that follow it: 2 for the timer, 4 for the
             // command, 4 for the device, 2 for the count and 4 of data. Changing the number of
             // words means changing this field too. The reply's 0200 covers just the end code
             // 0000.
             uint16_t const words[] = {1, 2};
             return new CMelsecTransWriteWord(host, tag, p, PLC(2, 256, 256), Address(7, "D100"), 2, words, nullptr);
         },
         {{"500000FFFF0300" "1000" "0A00" "01140000" "640000A8" "0200" "01000200", "D00000FFFF0300020000" "00"}}},
        {"1E bit of a word", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
             // One bit of a word register takes a read and a write: D100 is read as 0001, bit F
             // (8000) is added, and 8001 goes back as 0180, low byte first. The other 15 bits must
             // come back as they were read.
             return new CMelsecTransWriteBit(host, tag, p, PLC(1), Address(1, "D100.F"), true, nullptr);
         },
         {{"01FF0A00640000002044" "0100", "8100" "0100"}, {"03FF0A00640000002044" "0100" "0180", "8300"}}},
        {"poll", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const&) -> CChannelTrans* {
             // The poll is not given the channel's protocol parameters and sends both a 1E and a
             // 3E model query. The second answer is in the short 1E shape, command 50 plus 80 = D0
             // and then the code 50, and the poll must still end in success.
             return new MelsecTransPollDevice1E3E(host, tag, PLC(1), false, nullptr);
         },
         {{"15FF0A00", "950098"}, {"500000FFFF030006000A0001010000", "D050"}}},
        {"FX clock", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
             // 4F1F is 1F4F, that is 8015, so M8015 is switched on before the clock words and off
             // after them. The words start at 4D1F, D8013, and the 28 question marks match 14
             // bytes, the seven words whose values depend on the time of the run.
             return new CMelsecTransSetClockEthernet(host, tag, p, PLC(0), 0, nullptr);
         },
         {{"02FF0A004F1F0000204D010010", "8200"},
          {"03FF0A004D1F00002044" "0700" + std::string(28, '?'), "8300"},
          {"02FF0A004F1F0000204D010000", "8200"}}},
    };
}

// Must stay a void function: the skip and the fatal assertion inside it return from here, which
// also leaves out the exchanges not yet run.
void RunEthernet(ZVReplayTransport transport, MetadataTagType const& type)
{
    for (Exchange const& exchange : EthernetExchanges()) {
        SCOPED_TRACE(exchange.name);
        // Started before the channel is added, because the channel's Port value is the port this
        // peer got.
        ZVTestScriptedResponder peer(exchange.entries, transport);
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        ChannelRig rig;
        MelsecTagChannel* channel = rig.Add(type, {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                                                   {"Port", CValue(std::to_string(peer.Port()).c_str(), ET_WSTRING)}});
        EXPECT_FALSE(channel->GetProtocolParameters().serial);
        rig.Start();
        CFakeTransactionHost::Completed const done =
            rig.Run(*channel, exchange.make(rig.host, channel->GetProtocolParameters()));
        EXPECT_EQ(done.m_Code, TagCompletionSuccess) << done.m_Text;
        ASSERT_TRUE(peer.WaitForRequests(exchange.entries.size(), 30000)) << peer.Describe();
        EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
    }
}

TEST(MelsecChannel, TCP)
{
    RunEthernet(ZVReplayTransport::Tcp, MetadataMelsecChannelTCP());
}

TEST(MelsecChannel, UDP)
{
    RunEthernet(ZVReplayTransport::Udp, MetadataMelsecChannelUDP());
}

// --- serial -----------------------------------------------------------------------------

// A request of station 5, PC FF in the format, as the PLC sees it: '~' in
// the body stands for a byte the test does not fix (and then for the sum).
std::string SerialRequestHex(uint8_t format, unsigned int block, std::string const& body)
{
    // Two hex digits and the terminator; a block number above FF would be cut to its first two
    // digits.
    char number[3];
    std::snprintf(number, sizeof number, "%02X", block);
    // The sum covers the block number in format 2 and the closing ETX in format 3, but not the
    // leading ENQ or STX nor the CR LF of format 4. Hence these parts are joined before the sum is
    // taken and the others after it.
    std::string summed = (format == 2 ? std::string(number) : "") + body + (format == 3 ? "\x03" : "");
    // With an unknown byte in the body the sum cannot be computed, so its two characters become
    // wildcards as well.
    std::string const sum = body.find('~') == std::string::npos ? Sum(summed) : "~~";
    std::string text = std::string(1, format == 3 ? '\x02' : '\x05') + summed + sum + (format == 4 ? "\r\n" : "");
    std::string hex;
    for (char c : text)
        hex += c == '~' ? "??" : Hex({static_cast<unsigned char>(c)});
    return hex;
}

// A reply carrying data: STX, block (format 2), "05FF", data, ETX, sum
// (format 4: CR LF).
std::string SerialDataHex(uint8_t format, unsigned int block, std::string const& data)
{
    char number[3];
    std::snprintf(number, sizeof number, "%02X", block);
    // ETX is part of the summed text in every format here, while STX is put in front only after
    // the sum is formed.
    std::string const body = (format == 2 ? std::string(number) : "") + "05FF" + data + "\x03";
    return HexOf(B("\x02" + body + Sum(body) + (format == 4 ? "\r\n" : "")));
}

// The positive answer without data: ACK (format 3: STX ... "GG" ETX).
std::string SerialAckHex(uint8_t format, unsigned int block)
{
    char number[3];
    std::snprintf(number, sizeof number, "%02X", block);
    // None of these answers carries a sum. Only format 2 uses the block number, so in the other
    // formats a wrong block passed by a caller goes unnoticed.
    switch (format) {
    case 2:
        return HexOf(B("\x06" + std::string(number) + "05FF"));
    case 3:
        // The literal is split after \x02 because a hex escape takes in every hex digit that
        // follows, and "05FF" would become part of it. The ACK literals below are split for the
        // same reason.
        return HexOf(B("\x02" "05FFGG\x03"));
    case 4:
        return HexOf(B("\x06" "05FF\r\n"));
    default:
        return HexOf(B("\x06" "05FF"));
    }
}

// The acknowledgement the master sends after a reply with data.
ZVReplayEntry MasterAck(uint8_t format, unsigned int block)
{
    // The peer has to see this frame but sends nothing back. Its block number is one above that of
    // the request it closes, so the next request after a reply with data is two further on.
    return {SerialAckHex(format, block), "", false, 0, ZVReplayAction::NoReply};
}

TEST(MelsecChannel, SerialFormats)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    for (uint8_t format : {1, 2, 3, 4}) {
        // Cast to int because a uint8_t would be printed as a control character.
        SCOPED_TRACE(static_cast<int>(format));
        TagIdentification const tag{41, 1};
        // Built anew for each format, since the framing, the block number and the sum all change
        // with it.
        std::vector<Exchange> const exchanges = {
            {"read", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
                 // D100 is padded to D0100 and followed by the count 02; each word comes back as
                 // four hex digits, 0007 and 0008. A reply with data is acknowledged by the
                 // master, which is why this exchange has two entries.
                 return new CMelsecTransReadWord(host, tag, p, PLC(1), Address(1, "D100"), 2, nullptr);
             },
             {{SerialRequestHex(format, 0, "05FFWR0D010002"), SerialDataHex(format, 0, "00070008")},
              MasterAck(format, 1)}},
            {"write", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
                 // The data follows the count as four digits per word, 0001 and 0002. The PLC
                 // answers with a bare ACK, and the master sends nothing more.
                 uint16_t const words[] = {1, 2};
                 return new CMelsecTransWriteWord(host, tag, p, PLC(1), Address(1, "D100"), 2, words, nullptr);
             },
             {{SerialRequestHex(format, 0, "05FFWW0D01000200010002"), SerialAckHex(format, 0)}}},
            {"bit", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
                 // M0010, then 01 for one point, then 1 for on.
                 return new CMelsecTransWriteBit(host, tag, p, PLC(1), Address(1, "M10"), true, nullptr);
             },
             {{SerialRequestHex(format, 0, "05FFBW0M0010011"), SerialAckHex(format, 0)}}},
            {"FX poll", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
                 // The reply 665C to the read of D8001 is 26204, the value the answering PLC in
                 // the next test is given. Both replies carry data, so the blocks run 0, 1 for the
                 // ACK, 2 and 3.
                 return new CMelsecTransPollDeviceSerial(host, tag, p, PLC(0), false, nullptr);
             },
             {{SerialRequestHex(format, 0, "05FFWR0D800102"), SerialDataHex(format, 0, "665C0000")},
              MasterAck(format, 1),
              {SerialRequestHex(format, 2, "05FFPC0"), SerialDataHex(format, 2, "9E")},
              MasterAck(format, 3)}},
            {"FX clock", [tag](CFakeTransactionHost& host, MelsecProtocolParameters const& p) -> CChannelTrans* {
                 // M8015 on, seven words from D8013, M8015 off. These answers carry no data, so no
                 // master ACK comes between them and the blocks run 0, 1, 2. The 28 tildes stand
                 // for the digits of the clock words.
                 return new CMelsecTransSetClockSerial(host, tag, p, PLC(0), 0, nullptr);
             },
             {{SerialRequestHex(format, 0, "05FFBW0M8015011"), SerialAckHex(format, 0)},
              {SerialRequestHex(format, 1, "05FFWW0D801307" + std::string(28, '~')), SerialAckHex(format, 1)},
              {SerialRequestHex(format, 2, "05FFBW0M8015010"), SerialAckHex(format, 2)}}},
        };
        for (Exchange const& exchange : exchanges) {
            SCOPED_TRACE(exchange.name);
            ZVTestTempDir dir;
            ZVTestPtyPair pty;
            std::string error;
            ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
            // The peer sits on end B of the pair and the channel opens end A; both must be the
            // same pair, made afresh for each exchange.
            ZVTestScriptedResponder peer(exchange.entries, ZVReplayTransport::Pty, pty.PathB());
            if (!peer.Started())
                GTEST_SKIP() << peer.Error();
            ChannelRig rig;
            MelsecTagChannel* channel = rig.Add(MetadataMelsecChannelSerial(),
                                                {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
                                                 {"Mode", CValue("Baud=9600 Parity=O Data=7 Stop=1", ET_WSTRING)},
                                                 {"CommFormat", CValue(static_cast<long long>(format - 1), ET_USINT)}});
            // CommFormat counts from 0 and the format from 1, so the value 0 set above must come
            // out as format 1.
            EXPECT_EQ(channel->GetProtocolParameters().format, format);
            rig.Start();
            CFakeTransactionHost::Completed const done =
                rig.Run(*channel, exchange.make(rig.host, channel->GetProtocolParameters()));
            EXPECT_EQ(done.m_Code, TagCompletionSuccess) << done.m_Text;
            // A read or poll ends with a master ACK that gets no answer, so the completed
            // transaction does not prove that the peer has received it; this wait does.
            ASSERT_TRUE(peer.WaitForRequests(exchange.entries.size(), 30000)) << peer.Describe();
            EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
        }
    }
}

// The same line against the repository's own answering protocol with a
// PLC memory behind it: what is written is read back, bits land in their
// words, the FX poll identifies the model, and the clock bits go on and off
// around the clock words.
TEST(MelsecChannel, SerialFormatsAgainstTheAnsweringProtocol)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    TagIdentification const tag{41, 1};
    for (uint8_t format : {1, 2, 3, 4}) {
        for (unsigned int plcType : {0u, 2u}) {
            SCOPED_TRACE(std::to_string(format) + (plcType == 0 ? " FX" : " QnA"));
            // The address scheme has to suit the PLC type: 0 for the FX, 7 for the QnA.
            unsigned int const scheme = plcType == 0 ? 0 : 7;
            ZVTestTempDir dir;
            ZVTestPtyPair pty;
            std::string error;
            ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
            MelsecPtySlavePLC plc(pty.PathB(), format);
            ASSERT_TRUE(plc.IsOpen());
            // Read by the FX poll further down; 26204 is 665C in hex.
            plc.SetWord("D8001", 26204);
            ChannelRig rig;
            MelsecTagChannel* channel = rig.Add(MetadataMelsecChannelSerial(),
                                                {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
                                                 {"CommFormat", CValue(static_cast<long long>(format - 1), ET_USINT)}});
            rig.Start();
            MelsecProtocolParameters const protocol = channel->GetProtocolParameters();
            // Three words at 2 per request.
            MelsecPLCParameters const parameters = PLC(plcType, 2, 2);
            uint16_t const words[] = {7, 8, 9};
            std::vector<uint16_t> read;
            // The completion record is used only for code, name and text, so the words are taken
            // from the transaction itself as it completes. The cast lets just the read through,
            // and later transactions leave the result as it is.
            rig.host.SetOnComplete([&](CChannelTrans& t) {
                if (auto* r = dynamic_cast<CMelsecTransReadWord*>(&t))
                    read = r->GetWords();
            });
            auto expectSuccess = [](CFakeTransactionHost::Completed const& done) {
                EXPECT_EQ(done.m_Code, TagCompletionSuccess) << done.m_Name << ": " << done.m_Text;
            };
            // With two words to a request this splits into D100 and D101, then D102.
            expectSuccess(rig.Run(*channel, new CMelsecTransWriteWord(rig.host, tag, protocol, parameters,
                                                                      Address(scheme, "D100"), 3, words, nullptr)));
            // Has to follow the word write, which would otherwise overwrite the bit: 0007 with bit
            // F added is 8007, the first word expected below.
            expectSuccess(rig.Run(*channel, new CMelsecTransWriteBit(rig.host, tag, protocol, parameters,
                                                                     Address(scheme, "D100.F"), true, nullptr)));
            expectSuccess(rig.Run(*channel, new CMelsecTransWriteBit(rig.host, tag, protocol, parameters,
                                                                     Address(scheme, "M10"), true, nullptr)));
            expectSuccess(rig.Run(*channel, new CMelsecTransReadWord(rig.host, tag, protocol, parameters,
                                                                     Address(scheme, "D100"), 3, nullptr)));
            EXPECT_EQ(read, (std::vector<uint16_t>{0x8007, 8, 9}));
            EXPECT_EQ(plc.Word("M10"), 1);
            expectSuccess(rig.Run(*channel, new CMelsecTransPollDeviceSerial(rig.host, tag, protocol, parameters,
                                                                             true, nullptr)));
            expectSuccess(
                rig.Run(*channel, new CMelsecTransSetClockSerial(rig.host, tag, protocol, parameters, 0, nullptr)));
            // The bit of D100 does not appear in this list, since it is set through a word write;
            // M10 therefore comes first.
            std::vector<std::string> const bits = plc.BitWrites();
            if (plcType == 0) {
                EXPECT_EQ(bits, (std::vector<std::string>{"M10=1", "M8015=1", "M8015=0"}));
                // A full year such as 2024 would give 20 here, a two-digit 24 gives 0.
                EXPECT_EQ(plc.Word("D8018") / 100, 0u); // the year's last two digits
            } else {
                // The QnA sequence first clears both bits, then raises SM210 and SM213, and at the
                // end drops SM210 alone. The comparison fixes the order as well as the values.
                EXPECT_EQ(bits, (std::vector<std::string>{"M10=1", "SM210=0", "SM213=0", "SM210=1", "SM213=1",
                                                          "SM210=0"}));
                // The word depends on the time of the run, so the test asks only that it is not
                // zero.
                EXPECT_NE(plc.Word("SD210"), 0);
            }
            std::vector<std::string> const commands = plc.Commands();
            ASSERT_FALSE(commands.empty());
        }
    }
}

} // namespace ZV_TEST_FILE_ID
