// Setting a PLC's clock: bits off, clock words, set request, bits restored.
//
// Step by step (point order within a random write as listed):
//   FX       0: M8015 on            1: D8013 7 words   2: M8015 off
//   A        0: M9025, M9028 off    1: D9025 4 words   2: M9025, M9028 on
//   QnA/Q    0: SM210, SM213 off    1: SD210 4 words   2: SM210 on
//            3: SM213 on, SM210 off
#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MelsecTransactions.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVTimestamp.h"

#include <cstdio>

namespace {

// Parses one fixed device name under the PLC's own scheme, so that the same class can work with
// M8015, M9025 or SM210. The text has to be a name that belongs to that scheme; ClockAddressText()
// picks the matching one.
DataAddressRegsMelsec ClockAddress(uint32_t scheme, char const* text)
{
    DataAddressRegsMelsec address(scheme);
    TextInputZVString in(text, "clock");
    address.ParseAddress(in);
    return address;
}

char const* ClockAddressText(uint32_t scheme, char const* fx, char const* a, char const* qna)
{
    if (scheme == CMelsecDeviceIdentity::SchemeFX)
        return fx;
    // Any scheme other than FX and A takes the QnA names.
    return scheme == CMelsecDeviceIdentity::SchemeA ? a : qna;
}

void PutClockText(IOTxFrameBuffer& frame, char const* text)
{
    for (; *text != '\0'; ++text)
        frame.PutUint8(static_cast<unsigned char>(*text));
}

// Packs two decimal values into four BCD digits, high in the upper byte: 24 and 3 give 0x2403. The
// remainders hold each value to two digits, so 124 counts as 24 and cannot spill into the
// neighbouring digits.
uint16_t BCDWord(unsigned int high, unsigned int low)
{
    high %= 100;
    low %= 100;
    return static_cast<uint16_t>(((high / 10) << 12) | ((high % 10) << 8) | ((low / 10) << 4) | (low % 10));
}

} // namespace

// The three addresses are fixed here by scheme. FX has a single control bit, so both bit members
// hold M8015 and the FX branches use m_SetBit alone. The clock is kept as a pointer, so one that
// is passed in must outlive the transaction.
CMelsecTransSetClock::CMelsecTransSetClock(TransactionHost& host, TagIdentification const& tag,
                                           MelsecPLCParameters const& plc, int timeBase, TaskQueueReq* request,
                                           CDriverTaskClock const* clock)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 1, request), m_PLC(plc),
      m_SetBit(ClockAddress(plc.addressScheme, ClockAddressText(plc.addressScheme, "M8015", "M9025", "SM210"))),
      m_OtherBit(ClockAddress(plc.addressScheme, ClockAddressText(plc.addressScheme, "M8015", "M9028", "SM213"))),
      m_ClockRegister(ClockAddress(plc.addressScheme, ClockAddressText(plc.addressScheme, "D8013", "D9025", "SD210"))),
      m_TimeBase(timeBase), m_pClock(clock)
{}

bool CMelsecTransSetClock::BeginTransaction(unsigned int requestNumber)
{
    // Starting at 0 again makes a transaction that is begun a second time run the whole sequence,
    // beginning with the first bit write.
    m_Step = 0;
    m_StepCount = IsQnA() ? 4 : 3;
    return ChannelTransAssociatedWithTaskQueueReq::BeginTransaction(requestNumber);
}

// Runs while the frame of step 1 is built, so the time is read then and not when the transaction
// is created, and a frame that is built again carries a new time. Without a clock object the
// system's UTC time is used.
std::vector<uint16_t> CMelsecTransSetClock::GetClockWords() const
{
    CZVTimestamp now = m_pClock != nullptr ? m_pClock->Now() : CZVTimestamp::UTCNow();
    // Time base 1 means local time in the driver's zone; any other value leaves the time
    // unconverted.
    if (m_TimeBase == 1)
        now.ToLocalTime(GetDriverTimeZone());
    CZVTimestamp::TimestampStruct t;
    now.GetTimestampStruct(t);
    // FX takes seven plain binary words, seconds first: 14:07:09 on 15 March 2024 gives 9, 7, 14,
    // 15, 3, 24 and then the day of the week.
    if (IsFX())
        return {static_cast<uint16_t>(t.Second), static_cast<uint16_t>(t.Minute),   static_cast<uint16_t>(t.Hour),
                static_cast<uint16_t>(t.Day),    static_cast<uint16_t>(t.Month),    static_cast<uint16_t>(t.Year % 100),
                static_cast<uint16_t>(t.DayOfWeek)};
    // The other series take BCD pairs: the same moment gives 0x2403, 0x1514, 0x0709 and a last
    // word with 0x20 in its upper byte and the day of the week in the lower.
    return {BCDWord(t.Year % 100, t.Month), BCDWord(t.Day, t.Hour), BCDWord(t.Minute, t.Second),
            BCDWord(t.Year / 100, t.DayOfWeek)};
}

// Returns false when another request is due and true when the transaction is over. With three
// steps, m_Step goes to 1 and 2, and the call that makes it 3 completes. The frame builders read
// m_Step, so it must not change while a frame is being built.
bool CMelsecTransSetClock::StepDone()
{
    if (++m_Step < m_StepCount)
        return false;
    SetCompletionCodeSuccess();
    return true;
}

bool CMelsecTransSetClock::FailWith(CDeviceError const& error)
{
    FailTransactionBecauseOfDeviceError(error);
    // True ends the transaction, as it does after the last step in StepDone(); the failure itself
    // is recorded by the call above.
    return true;
}

bool CMelsecTransSetClock::Malformed(char const* what)
{
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    FailTransactionBecauseOfReplyFormatError("%s", what);
    return true;
}

// --- serial ---------------------------------------------------------------------------

CMelsecTransSetClockSerial::CMelsecTransSetClockSerial(TransactionHost& host, TagIdentification const& tag,
                                                       MelsecProtocolParameters const& protocol,
                                                       MelsecPLCParameters const& plc, int timeBase,
                                                       TaskQueueReq* request, CDriverTaskClock const* clock)
    : CMelsecTransSetClock(host, tag, plc, timeBase, request, clock), CMelsecProtocolSerial(protocol)
{
    char name[40];
    std::snprintf(name, sizeof name, "Set Clock PLC Station %u", static_cast<unsigned int>(plc.station));
    SetTransactionName(name);
}

void CMelsecTransSetClockSerial::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                   MessageHintsSend& hints)
{
    // BuildSerialAsciiCharacterAreaA() ignores its format argument and repeats the IsQnA() test,
    // so both places must choose alike.
    BuildSerialAsciiRequest(IsQnA() ? MelsecAsciiFrame3C : MelsecAsciiFrame1C, step, m_PLC.station, m_PLC.pcNumber,
                            frame, hints);
}

bool CMelsecTransSetClockSerial::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                   unsigned int&)
{
    return ProcessSerialAsciiReply(frame);
}

void CMelsecTransSetClockSerial::BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat, IOTxFrameBuffer& frame,
                                                                MessageHintsSend&)
{
    if (m_Step == 1) {
        std::vector<uint16_t> const words = GetClockWords();
        if (IsQnA()) {
            PutClockText(frame, "14010000");
            MelsecAddressFrame::PutAscii3C(frame, m_ClockRegister);
            frame.Put4HexDigits(static_cast<unsigned short>(words.size()));
        } else {
            PutClockText(frame, "WW0");
            MelsecAddressFrame::PutAscii1C(frame, m_ClockRegister, 5);
            frame.Put2HexDigits(static_cast<unsigned char>(words.size()));
        }
        // Each word is four hex digits. The count above comes from the same vector, so the two
        // agree: "07" and 28 digits on FX, "04" and 16 digits on A.
        for (uint16_t word : words)
            frame.Put4HexDigits(word);
        return;
    }
    // Step 2 has opposite effects: on FX it drops M8015, because the PLC takes over the time on
    // the falling edge, while on the other series it turns bits on.
    bool const raise = m_Step == 2;
    if (IsFX()) {
        PutClockText(frame, "BW0");
        MelsecAddressFrame::PutAscii1C(frame, m_SetBit, 5);
        // Count 01, then the value: 1 in step 0 and 0 in step 2.
        PutClockText(frame, raise ? "010" : "011");
    } else if (!IsQnA()) {
        PutClockText(frame, "BT002");
        for (DataAddressRegsMelsec const* bit : {&m_SetBit, &m_OtherBit}) {
            MelsecAddressFrame::PutAscii1C(frame, *bit, 5);
            frame.PutUint8(raise ? '1' : '0');
        }
    } else if (raise) {
        PutClockText(frame, "14010001");
        MelsecAddressFrame::PutAscii3C(frame, m_SetBit);
        // Count 0001, then the value 1.
        PutClockText(frame, "00011");
    } else {
        // Step 0 names SM210 and then SM213, both off. Step 3 swaps the points, so only the first
        // value differs between the steps and the second stays "00".
        bool const restore = m_Step == 3;
        PutClockText(frame, "1402000102");
        MelsecAddressFrame::PutAscii3C(frame, restore ? m_OtherBit : m_SetBit);
        PutClockText(frame, restore ? "01" : "00");
        MelsecAddressFrame::PutAscii3C(frame, restore ? m_SetBit : m_OtherBit);
        PutClockText(frame, "00");
    }
}

// --- Ethernet -------------------------------------------------------------------------

CMelsecTransSetClockEthernet::CMelsecTransSetClockEthernet(TransactionHost& host, TagIdentification const& tag,
                                                           MelsecProtocolParameters const&,
                                                           MelsecPLCParameters const& plc, int timeBase,
                                                           TaskQueueReq* request, CDriverTaskClock const* clock)
    : CMelsecTransSetClock(host, tag, plc, timeBase, request, clock)
{
    SetTransactionName(std::string("Set Clock, Time Zone ") + (timeBase == 1 ? "Local" : "UTC"));
}

// 1E states the kind of access here instead of in a command field: 0x03 writes words, 0x02 a run
// of bits, 0x04 separately addressed bits. The value must fit the layout that
// BuildUdpBinaryCharacterAreaA() produces for the same step.
unsigned char CMelsecTransSetClockEthernet::Subheader1E() const
{
    if (m_Step == 1)
        return 0x03;
    return IsFX() ? 0x02 : 0x04;
}

void CMelsecTransSetClockEthernet::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (m_PLC.qna)
        BuildUdpBinaryRequest3E(m_PLC.pcNumber, frame, hints);
    else
        BuildUdpBinaryRequest1E(Subheader1E(), m_PLC.pcNumber, frame, hints);
}

bool CMelsecTransSetClockEthernet::ProcessReplyFrame(unsigned int, MessageHintsReceive const&,
                                                     IORxFrame const& frame, unsigned int&)
{
    return ProcessUdpBinaryReply(frame);
}

void CMelsecTransSetClockEthernet::BuildUdpBinaryCharacterAreaA(unsigned char, MelsecUDPFrameFormat format,
                                                                IOTxFrameBuffer& frame, MessageHintsSend&)
{
    bool const is3E = format == MelsecUDPFrame3E;
    unsigned char const on = is3E ? 0x11 : 0x10;
    if (m_Step == 1) {
        std::vector<uint16_t> const words = GetClockWords();
        if (is3E) {
            frame.PutUint16LE(0x1401);
            frame.PutUint16LE(0x0000);
            MelsecAddressFrame::PutBinary3E(frame, m_ClockRegister);
        } else {
            MelsecAddressFrame::PutBinary1E(frame, m_ClockRegister);
        }
        // Four words leave as 04 00: a two-byte count for 3E, and for 1E a one-byte count followed
        // by a zero.
        frame.PutUint16LE(static_cast<unsigned short>(words.size()));
        for (uint16_t word : words)
            frame.PutUint16LE(word);
        return;
    }
    bool const raise = m_Step == 2;
    if (IsFX() && !is3E) {
        MelsecAddressFrame::PutBinary1E(frame, m_SetBit);
        frame.PutUint16LE(1);
        frame.PutUint8(raise ? 0x00 : on);
        return;
    }
    if (!is3E) {
        // A series random bit write: count, 0x00, each point and its value.
        frame.PutUint8(2);
        frame.PutUint8(0x00);
        for (DataAddressRegsMelsec const* bit : {&m_SetBit, &m_OtherBit}) {
            MelsecAddressFrame::PutBinary1E(frame, *bit);
            frame.PutUint8(raise ? 0x01 : 0x00);
        }
        return;
    }
    if (raise) {
        frame.PutUint16LE(0x1401);
        frame.PutUint16LE(0x0001);
        MelsecAddressFrame::PutBinary3E(frame, m_SetBit);
        frame.PutUint16LE(1);
        frame.PutUint8(0x11);
        return;
    }
    // The same swap of points as in the serial builder, with values as bytes instead of digits.
    bool const restore = m_Step == 3;
    frame.PutUint16LE(0x1402);
    frame.PutUint16LE(0x0001);
    frame.PutUint8(2);
    MelsecAddressFrame::PutBinary3E(frame, restore ? m_OtherBit : m_SetBit);
    frame.PutUint8(restore ? 0x11 : 0x00);
    MelsecAddressFrame::PutBinary3E(frame, restore ? m_SetBit : m_OtherBit);
    frame.PutUint8(0x00);
}
