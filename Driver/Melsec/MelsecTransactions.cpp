/*
 * Turns reads and writes of PLC words and single bits into Melsec requests and takes in the
 * replies, over serial ASCII frames (1C, 3C) and binary UDP frames (1E, 3E). A builder writes the
 * command, address, count and data of the current request; the matching response method returns
 * true when the transaction is over and false when more is to come. Word transfers can take
 * several requests: builders and handlers share RequestOffset() and RequestCount(), which
 * NextRequest() moves on. A bit inside a word is read with its word, changed and written back.
 */
#include "MelsecTransactions.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The returned string owns its characters, so nothing refers to the local buffer after the return.
// Callers that take c_str() of the result must use it within the same statement.
std::string MelsecAddressText(DataAddressRegs const& address)
{
    char text[32];
    return address.GetAddress(text);
}

// The closing zero is not sent.
void PutText(IOTxFrameBuffer& frame, char const* text)
{
    for (; *text != '\0'; ++text)
        frame.PutUint8(static_cast<unsigned char>(*text));
}

// The 1C read or write command with its address: the extended form (7
// characters of address) when the PLC takes it.
void PutCommand1C(IOTxFrameBuffer& frame, char const* normal, char const* extended, bool useExtended,
                  DataAddressRegsMelsec const& address)
{
    PutText(frame, useExtended ? extended : normal);
    MelsecAddressFrame::PutAscii1C(frame, address, useExtended ? 7 : 5);
}

// A hex digit's value (letters of either case); like the frame's own
// reader, any other character counts 0.
unsigned int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// The first character is the highest digit, so "12AB" gives 0x12AB. Exactly four characters are
// read and no closing zero is needed, which lets DecodeWords() point it into the middle of a
// chunk.
uint16_t FourHexDigits(unsigned char const* text)
{
    return static_cast<uint16_t>(HexDigit(text[0]) << 12 | HexDigit(text[1]) << 8 | HexDigit(text[2]) << 4 |
                                 HexDigit(text[3]));
}

// Decodes count words from the frame, bytesPerWord bytes each, copying the
// bytes out in stack-sized chunks: one frame read per chunk instead of one
// virtual read per word, and no allocation for any count.
template <unsigned int BytesPerWord, typename Decode>
void DecodeWords(IORxFrame const& data, unsigned int count, uint16_t* words, Decode decode)
{
    // Nothing below compares count with the length of the frame; callers have to check that first.
    constexpr unsigned int ChunkWords = 128;
    unsigned char bytes[ChunkWords * BytesPerWord];
    for (unsigned int done = 0; done < count;) {
        // 300 words take three rounds of 128, 128 and 44, which at four bytes a word start at
        // bytes 0, 512 and 1024. Since done is less than count here, the subtraction cannot wrap.
        unsigned int const n = count - done < ChunkWords ? count - done : ChunkWords;
        data.GetBytes(done * BytesPerWord, n * BytesPerWord, bytes);
        for (unsigned int i = 0; i < n; ++i)
            words[done + i] = decode(&bytes[i * BytesPerWord]);
        done += n;
    }
}

// Both fields go low byte first: 0x0401 with 0x0000 leaves as 01 04 00 00.
void PutCommand3E(IOTxFrameBuffer& frame, uint16_t command, uint16_t subcommand)
{
    frame.PutUint16LE(command);
    frame.PutUint16LE(subcommand);
}

} // namespace

void MelsecAddressFrame::PutAscii1C(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address, int width)
{
    char text[16];
    int const length = address.GenerateAddressAscii1C(text, width);
    // A negative length has to become 0 here; cast directly, it would turn into a huge unsigned
    // count.
    frame.PutChars(text, static_cast<unsigned int>(length > 0 ? length : 0));
}

void MelsecAddressFrame::PutAscii3C(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address)
{
    unsigned char text[9];
    int const length = address.GenerateAddressAscii3C(text);
    // The length alone marks the end of the address, so the array needs no closing zero.
    frame.PutBytes(text, static_cast<unsigned int>(length > 0 ? length : 0));
}

void MelsecAddressFrame::PutBinary1E(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address)
{
    unsigned char bytes[6];
    frame.PutBytes(bytes, static_cast<unsigned int>(address.GenerateAddressBinary1E(bytes)));
}

void MelsecAddressFrame::PutBinary3E(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address)
{
    unsigned char bytes[4];
    int const length = address.GenerateAddressBinary3C3E(bytes);
    frame.PutBytes(bytes, static_cast<unsigned int>(length > 0 ? length : 0));
}

// --- read words -----------------------------------------------------------------------

CMelsecTransReadWord::CMelsecTransReadWord(TransactionHost& host, TagIdentification const& tag,
                                           MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                                           DataAddressRegsMelsec const& address, unsigned int count,
                                           TaskQueueReq* request)
    : CMelsecTransWords(protocol, plc, address, plc.maxWordsPerRead, host, tag, 2, count, request)
{
    SetReadTransactionName(MelsecAddressText(address).c_str());
}

void CMelsecTransReadWord::BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                                          MessageHintsSend&)
{
    DataAddressRegsMelsec const address = RequestAddress();
    if (format == MelsecAsciiFrame3C) {
        PutText(frame, "04010000");
        MelsecAddressFrame::PutAscii3C(frame, address);
        frame.Put4HexDigits(static_cast<unsigned short>(RequestCount()));
        return;
    }
    PutCommand1C(frame, "WR0", "QR0", m_PLC.extendedCommands, address);
    // 1C has two hex digits for the count and 3C has four: 100 words are "64" here and "0064"
    // above.
    frame.Put2HexDigits(static_cast<unsigned char>(RequestCount())); // 256 is "00"
}

void CMelsecTransReadWord::BuildUdpBinaryCharacterAreaA(unsigned char, MelsecUDPFrameFormat format,
                                                        IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    DataAddressRegsMelsec const address = RequestAddress();
    if (format == MelsecUDPFrame3E) {
        PutCommand3E(frame, 0x0401, 0x0000);
        MelsecAddressFrame::PutBinary3E(frame, address);
    } else {
        MelsecAddressFrame::PutBinary1E(frame, address);
    }
    frame.PutUint16LE(static_cast<unsigned short>(RequestCount()));
    // The estimate lies well above the data that the reply handler expects: 10 words give 56,
    // against 20 bytes of data.
    hints.AddReplyEstimate((RequestCount() + 4) * 4);
}

// With 3C the reply that fills the last piece ends the transaction. With 1C that reply still
// returns false, and a later call with an empty frame returns true. An empty frame that arrives
// while pieces are outstanding stores nothing and also returns false.
bool CMelsecTransReadWord::ProcessSerialAsciiNormalResponse(IORxFrame const& data)
{
    // Data after the last request (where the acknowledgement's empty frame
    // belongs) is not stored anywhere.
    if (data.GetLength() != 0 && !AllRequestsDone()) {
        unsigned int const count = RequestCount();
        // Four characters per word, so 10 words need 40. Characters beyond that are ignored.
        if (data.GetLength() < 4 * count) {
            FailTransactionBecauseOfReplyFormatError("Reply holds %u characters for %u words", data.GetLength(), count);
            return true;
        }
        DecodeWords<4>(data, count, GetWords().data() + RequestOffset(), FourHexDigits);
        // Must come after the decoding, because it moves RequestOffset() on, and before the test
        // below, which asks whether this was the last piece.
        NextRequest();
    }
    if (!AllRequestsDone())
        return false;
    // A 1C reply is acknowledged first; the transaction ends on the empty
    // frame that follows the acknowledgement.
    if (m_PLC.qna || data.GetLength() == 0) {
        SetCompletionCodeSuccess();
        return true;
    }
    return false;
}

bool CMelsecTransReadWord::ProcessUdpBinaryNormalResponse(unsigned char, IORxFrame const& data)
{
    unsigned int const count = RequestCount();
    // Unlike the serial reply, the length must match exactly: 10 words are 20 bytes, and 19 or 22
    // fail the transaction before anything is stored.
    if (data.GetLength() != 2 * count) {
        TransactionPrintLog(DriverLogTransactions, "Wrong number of words in the reply.  Expected %hu, found %hu",
                            static_cast<unsigned short>(count), static_cast<unsigned short>(data.GetLength() / 2));
        FailTransactionBecauseOfReplyFormatError("Wrong number of words in the reply.  Expected %u, found %u", count,
                                                 data.GetLength() / 2);
        return true;
    }
    // The low byte comes first, so 34 12 gives 0x1234.
    DecodeWords<2>(data, count, GetWords().data() + RequestOffset(), [](unsigned char const* b) {
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    });
    // NextRequest() returns true once no piece is left; until then false keeps the transaction
    // going.
    if (!NextRequest())
        return false;
    SetCompletionCodeSuccess();
    return true;
}

// --- write words ----------------------------------------------------------------------

CMelsecTransWriteWord::CMelsecTransWriteWord(TransactionHost& host, TagIdentification const& tag,
                                             MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                                             DataAddressRegsMelsec const& address, unsigned int count,
                                             uint16_t const* words, TaskQueueReq* request)
    : CMelsecTransWords(protocol, plc, address, plc.maxWordsPerWrite, host, tag, 2, count, request)
{
    // The words are copied, so the caller's array is not needed after construction, but it must
    // hold count entries. With a null pointer the buffer stays as the base class set it up.
    if (words != nullptr)
        GetWords().assign(words, words + count);
    SetWriteTransactionName(MelsecAddressText(address).c_str());
}

void CMelsecTransWriteWord::BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                                           MessageHintsSend&)
{
    DataAddressRegsMelsec const address = RequestAddress();
    if (format == MelsecAsciiFrame3C) {
        PutText(frame, "14010000");
        MelsecAddressFrame::PutAscii3C(frame, address);
        frame.Put4HexDigits(static_cast<unsigned short>(RequestCount()));
    } else {
        PutCommand1C(frame, "WW0", "QW0", m_PLC.extendedCommands, address);
        frame.Put2HexDigits(static_cast<unsigned char>(RequestCount()));
    }
    // i counts within the current piece and RequestOffset() places it in the whole buffer: at
    // offset 64, i = 3 sends word 67.
    for (unsigned int i = 0; i < RequestCount(); ++i)
        frame.Put4HexDigits(GetWords()[RequestOffset() + i]);
}

void CMelsecTransWriteWord::BuildUdpBinaryCharacterAreaA(unsigned char, MelsecUDPFrameFormat format,
                                                         IOTxFrameBuffer& frame, MessageHintsSend&)
{
    DataAddressRegsMelsec const address = RequestAddress();
    if (format == MelsecUDPFrame3E) {
        PutCommand3E(frame, 0x1401, 0x0000);
        MelsecAddressFrame::PutBinary3E(frame, address);
        frame.PutUint16LE(static_cast<unsigned short>(RequestCount()));
    } else {
        MelsecAddressFrame::PutBinary1E(frame, address);
        // 1E has a one-byte count followed by a fixed zero, where 3E above has a two-byte count.
        frame.PutUint8(static_cast<unsigned char>(RequestCount())); // 256 is 0x00
        frame.PutUint8(0x00);
    }
    for (unsigned int i = 0; i < RequestCount(); ++i)
        frame.PutUint16LE(GetWords()[RequestOffset() + i]);
}

// Shared by both protocols. The content of a normal reply to a write is not looked at; its arrival
// is enough to move on to the next piece or to finish.
bool CMelsecTransWriteWord::RequestDone()
{
    if (!NextRequest())
        return false;
    SetCompletionCodeSuccess();
    return true;
}

bool CMelsecTransWriteWord::ProcessSerialAsciiNormalResponse(IORxFrame const&)
{
    return RequestDone();
}

bool CMelsecTransWriteWord::ProcessUdpBinaryNormalResponse(unsigned char, IORxFrame const&)
{
    return RequestDone();
}

// --- write one bit --------------------------------------------------------------------

CMelsecTransWriteBit::CMelsecTransWriteBit(TransactionHost& host, TagIdentification const& tag,
                                           MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                                           DataAddressRegsMelsec const& address, bool value, TaskQueueReq* request)
    : CMelsecTransDataAccess(protocol, plc, host, tag, 2, request, value), m_Address(address),
      m_Mode(address.IsBitAddress() ? WriteBit : ReadWord)
{
    char description[64];
    char name[96];
    // The prefix takes 11 characters, so a description that fits its 64-byte buffer also fits the
    // name.
    std::snprintf(name, sizeof name, "Write %d -> %s", value ? 1 : 0, address.GetDescription(description));
    SetTransactionName(name);
}

// A bit device can be written directly. Otherwise the address means a bit within a word, and only
// bits 0 to 15 exist there; bit 16 is refused.
bool CMelsecTransWriteBit::IsWritableBit(DataAddressRegs const& address)
{
    return address.IsBitAddress() || address.GetZeroBasedOffset(1) < 16;
}

bool CMelsecTransWriteBit::BeginTransaction(unsigned int requestNumber)
{
    // The check comes before the base class begins the transaction, so a bad bit number fails with
    // a clear text and no word is read or written for it.
    if (!IsWritableBit(m_Address)) {
        FailTransaction(TagCompletionFailed, "Bit " + std::to_string(m_Address.GetZeroBasedOffset(1)) +
                                                 " is outside the 16-bit word " + MelsecAddressText(m_Address));
        return false;
    }
    // Needed when the transaction is begun again: ApplyBit() leaves the mode at WriteWord, and
    // starting from there would write the old m_Word without reading the PLC's present value.
    m_Mode = m_Address.IsBitAddress() ? WriteBit : ReadWord;
    return CMelsecTransDataAccess::BeginTransaction(requestNumber);
}

// Bit write, word read and word write in that order; the default covers WriteWord.
// BuildUdpBinaryCharacterAreaA() follows the same m_Mode, so subheader and data agree.
unsigned char CMelsecTransWriteBit::Subheader1E() const
{
    switch (m_Mode) {
    case WriteBit:
        return 0x02;
    case ReadWord:
        return 0x01;
    default:
        return 0x03;
    }
}

void CMelsecTransWriteBit::BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                                          MessageHintsSend&)
{
    bool const ext = m_PLC.extendedCommands;
    if (format == MelsecAsciiFrame3C) {
        // Command and subcommand depend on the mode: "14010001" writes a bit, "04010000" reads the
        // word and "14010000" writes it.
        PutText(frame, m_Mode == ReadWord ? "0401" : "1401");
        PutText(frame, m_Mode == WriteBit ? "0001" : "0000");
        MelsecAddressFrame::PutAscii3C(frame, m_Address);
        PutText(frame, "0001");
    } else if (m_Mode == WriteBit) {
        PutText(frame, "BW0");
        MelsecAddressFrame::PutAscii1C(frame, m_Address, 5);
        PutText(frame, "01");
    } else {
        // The extended commands are used for the word access only; the bit write above keeps the
        // five-character address.
        PutCommand1C(frame, m_Mode == ReadWord ? "WR0" : "WW0", m_Mode == ReadWord ? "QR0" : "QW0", ext, m_Address);
        PutText(frame, "01");
    }
    // A bit write adds one digit and a word write four. A read adds nothing, since its request
    // ends with the count.
    if (m_Mode == WriteBit)
        frame.PutUint8(GetValue() ? '1' : '0');
    else if (m_Mode == WriteWord)
        frame.Put4HexDigits(m_Word);
}

void CMelsecTransWriteBit::BuildUdpBinaryCharacterAreaA(unsigned char, MelsecUDPFrameFormat format,
                                                        IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (format == MelsecUDPFrame3E) {
        PutCommand3E(frame, m_Mode == ReadWord ? 0x0401 : 0x1401, m_Mode == WriteBit ? 0x0001 : 0x0000);
        MelsecAddressFrame::PutBinary3E(frame, m_Address);
    } else {
        MelsecAddressFrame::PutBinary1E(frame, m_Address);
    }
    // Goes out as 01 00, which suits both formats: a two-byte count for 3E, a one-byte count and a
    // fixed zero for 1E.
    frame.PutUint16LE(1);
    // Binary bit data has one point per half-byte, the first in the upper half, so both 0x10 and
    // 0x11 turn the single point on.
    if (m_Mode == WriteBit)
        frame.PutUint8(GetValue() ? (format == MelsecUDPFrame3E ? 0x11 : 0x10) : 0x00);
    else if (m_Mode == WriteWord)
        frame.PutUint16LE(m_Word);
    else
        hints.AddReplyEstimate(20);
}

// Second half of the read, change and write sequence. Only the addressed bit changes and the other
// 15 go back as they were read: for bit 3, 0x00F0 becomes 0x00F8 when set, and 0x00FF becomes
// 0x00F7 when cleared.
bool CMelsecTransWriteBit::ApplyBit(uint16_t word)
{
    unsigned int const bit = m_Address.GetZeroBasedOffset(1);
    // For a bit number above 15 the mask is 0 and the word stays unchanged, which also avoids a
    // shift wider than the type.
    uint16_t const mask = static_cast<uint16_t>(bit < 16 ? 1u << bit : 0u);
    m_Word = GetValue() ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
    m_Mode = WriteWord;
    // False keeps the transaction open, so that the next request can carry m_Word.
    return false;
}

bool CMelsecTransWriteBit::ProcessSerialAsciiNormalResponse(IORxFrame const& data)
{
    if (m_Mode == ReadWord) {
        // Four hex digits make the word. Without this test a short reply could yield a wrong value
        // that would then be written back to the PLC.
        if (data.GetLength() < 4)
            return ProcessMelsecMalformedReply("Reply ends before the word");
        return ApplyBit(data.GetFourHexDigits(0));
    }
    SetCompletionCodeSuccess();
    return true;
}

bool CMelsecTransWriteBit::ProcessUdpBinaryNormalResponse(unsigned char, IORxFrame const& data)
{
    if (m_Mode == ReadWord) {
        // The word is two bytes here, against four characters in serial ASCII.
        if (data.GetLength() < 2)
            return ProcessMelsecMalformedReply("Reply ends before the word");
        return ApplyBit(data.GetUint16LE(0));
    }
    // Reached in the WriteBit and WriteWord modes, where a normal reply confirms the write and its
    // data is not read.
    SetCompletionCodeSuccess();
    return true;
}
