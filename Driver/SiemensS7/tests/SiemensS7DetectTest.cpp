// Auto-detection: the MPI detector's steps driven one probe at a time, the
// PPI detector over a pty against the link tests' scripted responder, and
// the Ethernet detector against node-snap7's server and a scripted PLC that
// refuses the poll, on 127.0.0.1.
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DetectedConfiguration.h"
#include "DetectionRun.h"
#include "DriverSiemensS7.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "SiemensS7Detect.h"
#include "SiemensS7Peer.h"
#include "SiemensS7PtyAdapter.h"
#include "SiemensS7Rig.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransPollPLC.h"
#include "TextOutputString.h"
#include "ZVTestPtyPair.h"
#include "ZVTestScriptedResponder.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace s7_test;

// Looks for each piece on its own, so neither the order nor the number of occurrences in the text
// is checked. A missing piece is reported with the whole text and the loop goes on to the next
// one.
void ExpectS7Config(std::string const& text, std::vector<std::string> const& expected)
{
    for (std::string const& piece : expected)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in\n" << text;
}

TEST(SiemensS7Detect, DriverCreatesEachDetector)
{
    // The serial detectors are asked for by the driver's own name constants and the Ethernet one
    // by its literal name, so renaming that detector fails here. The dynamic_cast tells a detector
    // of the wrong class from the right one, and yields null for a null pointer as well.
    CDriverSiemensS7 const& driver = SiemensS7Driver();
    CDetectDevice* mpi = driver.CreateDeviceDetector(CDriverSiemensS7::DetectorMPIName, nullptr);
    CDetectDevice* ppi = driver.CreateDeviceDetector(CDriverSiemensS7::DetectorPPIName, nullptr);
    CDetectDevice* tcp = driver.CreateDeviceDetector("Siemens S7 TCP", nullptr);
    EXPECT_NE(dynamic_cast<SiemensS7DetectSerialMPI*>(mpi), nullptr);
    EXPECT_NE(dynamic_cast<SiemensS7DetectSerialPPI*>(ppi), nullptr);
    EXPECT_NE(dynamic_cast<SiemensS7DetectTCP*>(tcp), nullptr);
    // Each detector handed out carries a reference that the caller has to release. The null check
    // is needed because a failed EXPECT above does not end the test.
    for (CDetectDevice* detector : {mpi, ppi, tcp})
        if (detector != nullptr)
            detector->Release();
}

TEST(SiemensS7Detect, ShortModelIsTheFirstTwoWords)
{
    struct Row {
        char const* m_Model;
        char const* m_Short;
    };
    // The cut falls at the second space: "CPU 224 REL 02.01" ends before " REL", while "CPU 226XM"
    // has a single space and stays whole. Two spaces in a row count as an empty second word, so
    // "CPU  224" gives "CPU " with its trailing space.
    for (Row const& row : {Row{"CPU 224 REL 02.01", "CPU 224"}, Row{"CPU 226XM", "CPU 226XM"},
                           Row{"CPU", "CPU"}, Row{"", ""}, Row{"CPU  224", "CPU "}}) {
        SCOPED_TRACE(row.m_Model);
        EXPECT_EQ(SiemensS7DetectSerialPPI::ShortModel(row.m_Model), row.m_Short);
    }
}

// --- the MPI detector's steps -------------------------------------------------------------

// Runs the MPI detector's probes one at a time on a candidate: each probe's
// request is recorded and answered by the next reply (none: no answer).
class S7MpiSteps {
public:
    // The detector is reference counted: the constructor takes the first reference and the
    // destructor releases it, so it is not deleted directly.
    S7MpiSteps() : m_pDetector(new SiemensS7DetectSerialMPI(nullptr))
    {
        // The candidate under test. The detector finds this mode in the context, as it would
        // during a full detection run.
        m_Context.m_PortMode = "Baud=38400 Parity=O Data=8 Stop=1";
    }
    ~S7MpiSteps() { m_pDetector->Release(); }

    // The request of the next probe, or "" when the detector has none.
    std::string Next()
    {
        // Drops the previous probe first, so that the null check on the next line sees what this
        // setup made and not a leftover transaction.
        m_Context.ClearTransaction();
        if (!m_pDetector->SetupNextTransaction(m_Context) || m_Context.GetTransaction() == nullptr)
            return {};
        // The transaction has to be begun before its first frame is built. Next builds step 0
        // only; AnswerMpi builds the later steps of an exchange that has more than one.
        m_Context.GetTransaction()->BeginTransaction(1);
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        MessageHintsSend hints;
        m_Context.GetTransaction()->BuildRequestFrame(0, frame, hints);
        Bytes bytes;
        for (unsigned int i = 0; i < frame.GetLength(); ++i)
            bytes.push_back(frame.GetByte(i));
        return Hex(bytes);
    }
    // Answers the probe and returns the detector's verdict.
    int Answer(std::optional<Bytes> const& reply)
    {
        // Works on the probe that the last call of Next set up, so Next has to come first and must
        // have returned a request.
        CChannelTrans* transaction = m_Context.GetTransaction();
        if (reply) {
            IORxFrameByteArray const frame(reply->data(), static_cast<unsigned int>(reply->size()));
            MessageHintsReceive hints(0);
            unsigned int consumed = frame.GetLength();
            transaction->ProcessReplyFrame(0, hints, frame, consumed);
        } else {
            // Silence is played by failing the transaction with a code and a text, after which the
            // detector judges it like an answered one.
            transaction->FailTransaction(11, "No reply");
        }
        // In these tests the verdict is 2 when another probe follows, 0 when the candidate is
        // given up and 4 after the closing request of a bus with PLCs.
        int const result = m_pDetector->ProcessDetectTransaction(m_Context, transaction);
        // The step moves on after the verdict, so the detector judges the reply under the step its
        // request was made in, and the next setup sees the following step.
        ++m_Context.m_Step;
        return result;
    }

    // The PLC's side of an application-layer exchange for the probe under
    // way: its ack, its data message with the PDU made for the request's
    // reference, then our ack leaves.
    int AnswerMpi(std::string const& request, std::function<Bytes(uint16_t)> const& pdu, bool extended)
    {
        // The long prefix has three bytes and the short one a single byte, so each later byte of
        // the request lies two places further on.
        size_t const shift = extended ? 2 : 0;
        Bytes const prefix = extended ? Bytes{0x04, 0x82, 0x00} : Bytes{0x00};
        // The request is hex text with three characters to a byte, two digits and a space: byte 5
        // starts at character 15.
        auto const byteAt = [&](size_t index) {
            return static_cast<uint8_t>(std::stoul(request.substr(index * 3, 2), nullptr, 16));
        };
        // With the short prefix the message number is byte 5 and the PDU starts at byte 6, which
        // puts its reference, high byte first, at bytes 10 and 11. With the long prefix these are
        // bytes 7, 12 and 13.
        uint8_t const number = byteAt(5 + shift);
        uint16_t const reference = static_cast<uint16_t>(byteAt(10 + shift) << 8 | byteAt(11 + shift));
        CChannelTrans* transaction = m_Context.GetTransaction();
        // One entry for each step: the ack repeating the request's number, the data message with
        // the PDU, and an empty frame for the step in which our own ack leaves and no reply is
        // due.
        std::vector<Bytes> const replies = {Cat(prefix, {0x0C, 0x14, 0x07, 0xB0, 0x01, number}),
                                            Cat(Cat(prefix, {0x0C, 0x14, 0x07, 0xF1, 0x03}), pdu(reference)), {}};
        for (unsigned int step = 0; step < replies.size(); ++step) {
            // The frame of step 0 was already built by Next; building it again here would start
            // the exchange twice.
            if (step > 0) {
                IOTxFrameBuffer frame;
                frame.ResetTxFrame();
                MessageHintsSend hints;
                transaction->BuildRequestFrame(step, frame, hints);
            }
            IORxFrameByteArray const frame(replies[step].data(), static_cast<unsigned int>(replies[step].size()));
            MessageHintsReceive hints(0);
            unsigned int consumed = frame.GetLength();
            // A true result means that the transaction is finished, so a step after that is
            // neither built nor answered.
            if (transaction->ProcessReplyFrame(step, hints, frame, consumed))
                break;
        }
        int const result = m_pDetector->ProcessDetectTransaction(m_Context, transaction);
        ++m_Context.m_Step;
        return result;
    }
    void EndDetection() { m_pDetector->EndDetection(); }
    std::string Configuration()
    {
        CTextOutputString text;
        m_pDetector->GetDetectedConfiguration().GetConfiguration(text);
        return text.GetString();
    }

    SiemensS7DetectSerialMPI& Detector() { return *m_pDetector; }

private:
    SiemensS7DetectSerialMPI* m_pDetector;
    // Kept across the probes: it carries the port mode, the step counter and the transaction under
    // way from one call to the next.
    DetectionContext m_Context;
};

// The three Configure requests are compared as text, so spacing and capitals must match what Hex
// writes. The first one is also the key under which the adapter on the pty finds its reply.
constexpr char const* S7DetectConfigure187 = "01 03 02 86 00 9F 01 32 00 90 01 14 00 00 05 02 00 7E 02 01 01 03 81";
constexpr char const* S7DetectConfigure1M5 = "01 03 02 86 00 A4 01 32 00 90 01 14 00 00 05 04 00 7E 02 01 01 03 81";
constexpr char const* S7DetectConfigure19K2 = "01 03 02 86 00 64 00 25 00 3C 00 16 00 00 0A 01 00 7E 01 01 01 03 81";

TEST(SiemensS7DetectMPI, SilentAdapterTriesThreeBusSpeeds)
{
    S7MpiSteps steps;
    EXPECT_EQ(steps.Next(), S7DetectConfigure187);
    EXPECT_EQ(steps.Answer(std::nullopt), 2);
    EXPECT_EQ(steps.Next(), S7DetectConfigure1M5);
    // Silence moves on to the next bus speed with verdict 2; after the third speed the same
    // silence ends the candidate with 0.
    EXPECT_EQ(steps.Answer(std::nullopt), 2);
    EXPECT_EQ(steps.Next(), S7DetectConfigure19K2);
    EXPECT_EQ(steps.Answer(std::nullopt), 0);
}

// An adapter that answers Configure with a version conflict is a TS adapter:
// Reset (TS form) and Setup come before any other bus speed; then the
// partners, each connected with the next source connection.
TEST(SiemensS7DetectMPI, VersionConflictIsTriedAsTSAdapter)
{
    S7MpiSteps steps;
    EXPECT_EQ(steps.Next(), S7DetectConfigure187);
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x03, 0x02}, Bytes{'E', '=', '0', '3', '3', '0'})), 2);
    EXPECT_EQ(steps.Next(), "01 0C 02");
    // The version text ends in 78. The detector goes by it later, when it picks the prefix for the
    // connect requests.
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x0C, 0x02}, Bytes{'V', '0', '0', '.', '7', '8'})), 2);
    EXPECT_EQ(steps.Next(), "01 0E 02");
    EXPECT_EQ(steps.Answer(Bytes{0x01, 0x0E, 0x02}), 2);
    EXPECT_EQ(steps.Detector().GetAdapterType(), 2);
    EXPECT_EQ(steps.Next(), "01 07 02");
    // One entry for each address from 0 to 126, with the address as the index; 0x30 marks a
    // station that is to be connected.
    Bytes states(127, 0x00);
    states[0] = 0x30; // the host itself
    states[2] = 0x30;
    states[5] = 0x30;
    states[40] = 0x30; // above the highest address
    // The table follows six leading bytes, the last of which, 0x1F, is 31. Entry 40 lies beyond
    // that and gets no connect request, so just the addresses 2 and 5 are tried.
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x07, 0x02, 0x00, 0x00, 0x1F}, states)), 2);
    // Version 78: the short prefix.
    EXPECT_EQ(steps.Next(), "00 0D 00 14 E0 04 00 80 00 02 01 06 01 00 00 01 02 02 01 00");
    // The D0 reply accepts the connection and names both ends: 0x14 is our source connection 20,
    // and 7 is the one the PLC chose.
    EXPECT_EQ(steps.Answer(Bytes{0x00, 0x0D, 0x14, 0x07, 0xD0}), 2);
    EXPECT_EQ(steps.Next(), "00 0D 00 15 E0 04 00 80 00 02 01 06 01 00 00 01 02 05 01 00");
    // Address 5 is not there: it is not kept.
    EXPECT_EQ(steps.Answer(Bytes{0x00, 0x0D, 0x15, 0x00, 0x80}), 2);
    // The requests after the connect phase go to the PLCs that were kept, with the PLC's
    // connection first and ours second: 07 14.
    EXPECT_EQ(steps.Next(), "00 0C 07 14 05 01");
    EXPECT_EQ(steps.Answer(Bytes{0x00, 0x0C, 0x14, 0x07, 0x05, 0x01}), 2);
    std::string const negotiate = steps.Next();
    // Six bytes take 3 * 6 - 1 = 17 characters, as the last one has no space behind it. The rest
    // of the message, which holds the PDU, is left out of the comparison.
    EXPECT_EQ(negotiate.substr(0, 3 * 6 - 1), "00 0C 07 14 F1 00");
    // This has to be an ASSERT: with an empty list the lines below would read an element that does
    // not exist.
    ASSERT_EQ(steps.Detector().GetConnectedPLCs().size(), 1u);
    EXPECT_EQ(steps.Detector().GetConnectedPLCs()[0].m_Address, 2);
    EXPECT_EQ(steps.Detector().GetConnectedPLCs()[0].m_SourceConnection, 20);
    EXPECT_EQ(steps.Detector().GetConnectedPLCs()[0].m_DestinationConnection, 7);
}

Bytes S7DetectModel(char const* text)
{
    // The model field has a fixed 20 bytes, filled up with blanks. The copy has no bound of its
    // own, so the text may be at most 20 characters long; the longest one used here has 19.
    Bytes bytes(20, ' ');
    std::copy(text, text + std::strlen(text), bytes.begin());
    return bytes;
}

// SZL 0x0111 reply PDU with the model.
Bytes S7DetectSZL(uint16_t reference, char const* model)
{
    // The model comes directly behind these 14 bytes. The reference is passed in because a reply
    // has to carry the one of its request.
    Bytes data = {0xFF, 0x09, 0x00, 0x24, 0x01, 0x11, 0x00, 0x01, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x01};
    return UserDataPDU(reference, UserDataParameters(), Cat(data, S7DetectModel(model)));
}

// A PC adapter with two PLCs: both are connected, reset, negotiated and
// polled, each in its own connection.
TEST(SiemensS7DetectMPI, PollsEveryPLC)
{
    S7MpiSteps steps;
    steps.Next();
    // Version 83 leads to the long prefix in the requests below. Its second byte is 0x80 plus the
    // bus address: 82 for the PLC at address 2 and 83 for the one at address 3.
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x03, 0x02}, Bytes{'V', '0', '0', '.', '8', '3'})), 2);
    steps.Next();
    Bytes states(127, 0x00);
    states[2] = 0x30;
    states[3] = 0x30;
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x07, 0x02, 0x00, 0x00, 0x1F}, states)), 2);
    EXPECT_EQ(steps.Next(), "04 82 00 0D 00 14 E0 04 00 80 00 02 00 02 01 00 01 00");
    EXPECT_EQ(steps.Answer(Bytes{0x04, 0x82, 0x00, 0x0D, 0x14, 0x07, 0xD0}), 2);
    EXPECT_EQ(steps.Next(), "04 83 00 0D 00 15 E0 04 00 80 00 02 00 02 01 00 01 00");
    EXPECT_EQ(steps.Answer(Bytes{0x04, 0x83, 0x00, 0x0D, 0x15, 0x08, 0xD0}), 2);
    // The detector works in phases over all PLCs: both connects come first, then both resets, then
    // both negotiations and at last both polls.
    EXPECT_EQ(steps.Next(), "04 82 00 0C 07 14 05 01");
    EXPECT_EQ(steps.Answer(Bytes{0x04, 0x82, 0x00, 0x0C, 0x14, 0x07, 0x05, 0x01}), 2);
    EXPECT_EQ(steps.Next(), "04 83 00 0C 08 15 05 01");
    EXPECT_EQ(steps.Answer(Bytes{0x04, 0x83, 0x00, 0x0C, 0x15, 0x08, 0x05, 0x01}), 2);
    // The last two bytes are the PDU length the PLC grants: 0x00F0 is 240, which is checked below
    // as m_PDULength.
    auto const negotiated = [](uint16_t reference) {
        return AckPDU(reference, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {});
    };
    for (int plc = 0; plc < 2; ++plc) {
        std::string const request = steps.Next();
        EXPECT_EQ(steps.AnswerMpi(request, negotiated, true), 2);
    }
    // The models are given in the order in which the PLCs were connected, so the first belongs to
    // address 2 and the second to address 3.
    for (char const* model : {"6ES7 314-6CG03-0AB0", "CPU 224"}) {
        std::string const request = steps.Next();
        EXPECT_EQ(steps.AnswerMpi(request, [&](uint16_t reference) { return S7DetectSZL(reference, model); }, true),
                  2);
    }
    ASSERT_EQ(steps.Detector().GetConnectedPLCs().size(), 2u);
    EXPECT_EQ(steps.Detector().GetConnectedPLCs()[0].m_PDULength, 240);
    EXPECT_EQ(steps.Detector().GetConnectedPLCs()[0].m_Model, "6ES7 314-6CG03-0AB0");
    EXPECT_EQ(steps.Detector().GetConnectedPLCs()[1].m_Model, "CPU 224");
    // With the last PLC polled one closing request remains. Its answer turns the verdict from 2
    // into 4.
    EXPECT_EQ(steps.Next(), "01 04 02");
    EXPECT_EQ(steps.Answer(Bytes{0x01, 0x04, 0x02}), 4);
}

TEST(SiemensS7DetectMPI, ModesOfEightDataBitsOnly)
{
    EXPECT_TRUE(SiemensS7DetectSerialMPI::AcceptsMode("Baud=38400 Parity=O Data=8 Stop=1"));
    EXPECT_FALSE(SiemensS7DetectSerialMPI::AcceptsMode("Baud=9600 Parity=E Data=7 Stop=1"));
}

// The same bus behind an adapter on a pty: only the PLC whose model is an
// S7 order number is added, in its own folder, with its example I/O.
TEST(SiemensS7DetectMPI, FindsTheS7PLCsBehindAnAdapterOnAPty)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: the MPI adapter needs a pty pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    // The same kind of station table as in the stepped tests, here with PLCs at the addresses 2
    // and 3.
    Bytes states(127, 0x00);
    states[2] = 0x30;
    states[3] = 0x30;
    // The PLCs on the bus: connection 7 at address 2, 8 at 3.
    S7PtyAdapter adapter(
        {{S7DetectConfigure187, Cat({0x01, 0x03, 0x02}, Bytes{'V', '0', '0', '.', '8', '3'})},
         {"01 07 02", Cat({0x01, 0x07, 0x02, 0x00, 0x00, 0x1F}, states)},
         {"01 04 02", {0x01, 0x04, 0x02}}},
        [](Bytes const& request) -> std::vector<Bytes> {
            // Answers the requests that the fixed table above does not list. The size check covers
            // the index 6 used below, and an empty list leaves the request without a reply.
            if (request.size() < 7 || request[0] != 0x04)
                return {};
            // Without its top bit the second prefix byte is the bus address, so 0x83 stands for
            // address 3, whose connection is 8.
            uint8_t const address = request[1] & 0x7F;
            uint8_t const connection = address == 2 ? 7 : 8;
            Bytes const prefix = {0x04, request[1], 0x00};
            // A connect request: its byte 5 is our source connection, and the reply has to return
            // it beside the PLC's own.
            if (request[3] == 0x0D)
                return {Cat(prefix, {0x0D, request[5], connection, 0xD0})};
            if (request[6] == 0x05)
                return {Cat(prefix, {0x0C, 0x14, connection, 0x05, 0x01})};
            // From here on just data messages are answered. The detector's acks also arrive here
            // and must stay without a reply.
            if (request[6] != 0xF1 || request.size() < 20)
                return {};
            // Eight bytes precede the PDU: the prefix of three, 0C, the two connections, F1 and
            // the message number. The reference sits at the PDU's bytes 4 and 5.
            Bytes const pdu(request.begin() + 8, request.end());
            uint16_t const reference = static_cast<uint16_t>(pdu[4] << 8 | pdu[5]);
            // The PDU's second byte tells the two requests apart: 07 is the poll and gets the
            // model, anything else is taken as the negotiation.
            Bytes const reply = pdu[1] == 0x07 ? S7DetectSZL(reference, address == 2 ? "6ES7 314-6CG03-0AB0" : "CPU 224")
                                               : AckPDU(reference, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {});
            // Two frames for one request, in the order the protocol needs: the ack with the
            // request's number, then the data message with the reply.
            return {Cat(prefix, {0x0C, 0x14, connection, 0xB0, 0x01, request[7]}),
                    Cat(Cat(prefix, {0x0C, 0x14, connection, 0xF1, 0x01}), reply)};
        });
    ASSERT_TRUE(adapter.Start(pty.PathB()));

    CAutoDetectParameters detect;
    detect.AddComPort(pty.PathA());
    detect.AddProtocol("Siemens S7 MPI");
    // One baud rate and one frame format leave the detector a single candidate, so the adapter's
    // script is run through once.
    detect.AddBaudRate(38400);
    detect.AddFrameFormat(CAutoDetectSerialFrameFormat(8, CAutoDetectSerialFrameFormat::ParityOdd, 1).GetAsInteger());
    detect.SetAddressRange(0, 0);
    DetectionRun const run = RunDetectorToEnd(new SiemensS7DetectSerialMPI(nullptr), detect);
    ASSERT_TRUE(run.m_bStarted);
    EXPECT_EQ(run.m_Devices, std::vector<std::string>{"Siemens 6ES7 314-6CG03-0AB0 at address 2 on port " + pty.PathA()})
        << testing::PrintToString(adapter.Requests());
    ExpectS7Config(run.m_Configuration, {"SiemensS7ChannelSerialMPI", "AdapterType := 1", "BusSpeed := 1", "S7-300 02",
                                       "SiemensS7PLCSerial \"PLC\"", "Address := 2", "I124"});
    // The PLC at address 3 answered as a "CPU 224", which is not an order number, so it must not
    // get a folder.
    EXPECT_EQ(run.m_Configuration.find("S7-300 03"), std::string::npos) << run.m_Configuration;
    // Both PLCs were polled.
    auto const requests = adapter.Requests();
    // Counts the data messages sent to address 3, with either source connection. There are two,
    // the negotiation and the poll, so that PLC was left out because of its model and not because
    // it was never asked.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](std::string const& r) { return r.rfind("04 83 00 0C 08 14 F1", 0) == 0 ||
                                                              r.rfind("04 83 00 0C 08 15 F1", 0) == 0; }),
              2);
}

// No partner but the host: nothing to connect, nothing found.
TEST(SiemensS7DetectMPI, NoPartnerFindsNothing)
{
    S7MpiSteps steps;
    steps.Next();
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x03, 0x02}, Bytes{'V', '0', '0', '.', '8', '3'})), 2);
    EXPECT_EQ(steps.Detector().GetAdapterType(), 1);
    EXPECT_EQ(steps.Next(), "01 07 02");
    // The host's own entry is the only one set. It is not a partner, so the verdict is 0 straight
    // after the table.
    Bytes states(127, 0x00);
    states[0] = 0x30;
    EXPECT_EQ(steps.Answer(Cat({0x01, 0x07, 0x02, 0x00, 0x00, 0x1F}, states)), 0);
}

// --- PPI over a pty -------------------------------------------------------------------------

TEST(SiemensS7Detect, PPIFindsAnS7200)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed: the PPI responder needs a pty pair";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;

    // The detector's one probe of address 2 from host 1 (PDU reference 1),
    // its frame count bit and check sum left open.
    PDUProtocolParameters parameters = Parameters(PDUProtocolParameters::ProtocolPPI);
    parameters.m_PPI.m_SourceAddress = 1;
    parameters.m_bIsS7200 = true;
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    // The expected request is built by the same transaction class the detector uses, so the script
    // does not repeat the poll's PDU by hand.
    SiemensS7TransPollPLC poll(host, {}, parameters, allocator, SiemensS7TransPollPLC::PollS7200Model);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    MessageHintsSend hints;
    poll.BuildRequestFrame(0, frame, hints);
    Bytes pdu;
    // The first three bytes are the destination, the source and the function code. The pattern
    // below writes the addresses itself and leaves the function open.
    for (unsigned int i = 3; i < frame.GetLength(); ++i)
        pdu.push_back(frame.GetByte(i));
    uint8_t const length = static_cast<uint8_t>(frame.GetLength());
    // The length byte counts from the destination address to the end of the PDU and stands there
    // twice between the two 68s; the check sum and the closing 16 are not part of it.
    std::string const request = Hex({0x68, length, length, 0x68, 0x02, 0x01}) + " ?? " + Hex(pdu) + " ?? 16";
    Bytes model(20, ' ');
    char const* const name = "CPU 224 REL 02.01";
    std::copy(name, name + std::strlen(name), model.begin());
    // From PLC 2 to host 1, so the addresses are the request's in reverse. The item length counts
    // bits: 0x00A0 is 160, the 20 bytes of the model.
    Bytes body = Cat({0x01, 0x02, 0x08}, AckPDU(1, {0x04, 0x01}, Cat({0xFF, 0x04, 0x00, 0xA0}, model)));
    // The check sum is the sum of the body modulo 256; the 68 header in front is not added in.
    uint8_t sum = 0;
    for (uint8_t byte : body)
        sum = static_cast<uint8_t>(sum + byte);
    Bytes reply = Cat({0x68, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size()), 0x68}, body);
    reply.push_back(sum);
    reply.push_back(0x16);
    ZVTestScriptedResponder plc({{request, Hex(reply)}}, ZVReplayTransport::Pty, pty.PathB());
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();

    CAutoDetectParameters detect;
    detect.AddComPort(pty.PathA());
    detect.AddProtocol("Siemens S7 PPI");
    detect.AddBaudRate(9600);
    detect.AddFrameFormat(CAutoDetectSerialFrameFormat(8, CAutoDetectSerialFrameFormat::ParityEven, 1).GetAsInteger());
    // A range of one address keeps the detector to a single probe, which is all the script can
    // answer.
    detect.SetAddressRange(2, 2);
    DetectionRun const run = RunDetectorToEnd(new SiemensS7DetectSerialPPI(nullptr), detect);
    ASSERT_TRUE(run.m_bStarted);
    // The reply held "CPU 224 REL 02.01"; the description shows the short model, its first two
    // words.
    std::string const description = "Siemens CPU 224 at address 2 on port " + pty.PathA();
    EXPECT_EQ(run.m_Devices, std::vector<std::string>{description}) << plc.Describe();
    ExpectS7Config(run.m_Configuration, {"SiemensS7ChannelSerialPPI", "S7-200 02", "SiemensS7PLCSerial", "\"PLC\"",
                                       "Address := 2", "S7_In_"});
}

// --- Ethernet -------------------------------------------------------------------------------

CAutoDetectParameters S7TcpParameters(int port)
{
    CAutoDetectParameters parameters;
    // 0x7F000001 is 127.0.0.1. As first and last address it makes a range of one host.
    parameters.SetIPAddressRange(0x7F000001, 0x7F000001);
    parameters.SetIPPort(static_cast<unsigned short>(port));
    // The order matters to both Ethernet tests: they expect the first pair, 02.00->02.00, to be
    // the one that is reported.
    for (char const* pair : {"02.00->02.00", "02.00->02.01", "02.00->02.02", "02.00->02.03", "10.00->10.00",
                             "10.00->11.00", "10.00->20.00", "10.00->21.00"})
        parameters.AddIsoTsapPair(pair);
    return parameters;
}

TEST(SiemensS7Detect, EthernetFindsTheS7Server)
{
    S7Peer peer;
    std::string why;
    // The server may be unavailable on the machine running the tests, in which case the test is
    // skipped with the reason.
    if (!peer.Start("serve", why))
        GTEST_SKIP() << why;
    DetectionRun const run = RunDetectorToEnd(new SiemensS7DetectTCP(nullptr), S7TcpParameters(peer.Port()));
    ASSERT_TRUE(run.m_bStarted);
    // The first pair answers; no other pair is tried on that host.
    ASSERT_EQ(run.m_Devices.size(), 1u) << run.m_Configuration;
    // A find result of 0 means that the text starts there. The model between the two checked parts
    // is whatever the server reports, so it is left open.
    EXPECT_EQ(run.m_Devices[0].find("Siemens "), 0u) << run.m_Devices[0];
    EXPECT_NE(run.m_Devices[0].find(" at address 127.0.0.1 (TSAP 02.00)"), std::string::npos) << run.m_Devices[0];
    ExpectS7Config(run.m_Configuration, {"SiemensS7ChannelTCP", "Port := \"102\"", "\"S7 PLC\"", "SiemensS7PLCTCP",
                                       "SourceTSAP := \"02.00\"", "DestinationTSAP := \"02.00\""});
}

// A PLC that takes the connection and the negotiation but answers the poll
// with a PDU of another reference is still added, as "Unknown".
TEST(SiemensS7Detect, EthernetPLCRefusingThePollIsUnknown)
{
    // The TPKT length 0x0016 is 22, the size of the whole frame. The TSAPs in it are 02.00 on both
    // sides, like the first pair.
    Bytes const confirm = {0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01, 0x44, 0x31, 0x00, 0xC0, 0x01, 0x0A,
                           0xC1, 0x02, 0x02, 0x00, 0xC2, 0x02, 0x02, 0x00};
    Bytes const negotiated = IsoTcp(AckPDU(1, {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}, {}));
    Bytes const stale = IsoTcp(AckPDU(0x7777, {0x04, 0x01}, {}));
    // The patterns give just the start of each request. The second one includes reference 1 and so
    // fits the negotiation, while the third leaves the reference out and takes the poll.
    ZVTestScriptedResponder plc({{"03 00 00 16 11 E0", Hex(confirm), true},
                                 {"03 00 ?? ?? 02 F0 80 32 01 00 00 00 01", Hex(negotiated), true},
                                 {"03 00 ?? ?? 02 F0 80 32", Hex(stale), true}},
                                ZVReplayTransport::Tcp);
    if (!plc.Started())
        GTEST_SKIP() << plc.Error();
    DetectionRun const run = RunDetectorToEnd(new SiemensS7DetectTCP(nullptr), S7TcpParameters(plc.Port()));
    ASSERT_TRUE(run.m_bStarted);
    EXPECT_EQ(run.m_Devices, std::vector<std::string>{"Siemens Unknown at address 127.0.0.1 (TSAP 02.00)"})
        << plc.Describe();
    ExpectS7Config(run.m_Configuration, {"SiemensS7PLCTCP", "\"S7 PLC\"", "I000"});
}

} // namespace ZV_TEST_FILE_ID
