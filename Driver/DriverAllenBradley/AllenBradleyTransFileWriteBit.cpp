/*
 * Changes one bit of a word without touching the other 15, by sending masks instead of a whole
 * word. BeginTransaction checks the bit number first, then BuildPCCCRequest turns it into a mask
 * and encodes it in one of two forms. One reply completes the write.
 */
#include "AllenBradleyTransFileWriteBit.h"

#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

#include <cstdio>

namespace {

constexpr int WriteBitField = 3;
constexpr unsigned int WriteBitsPerWord = 16;

} // namespace

AllenBradleyTransFileWriteBit::AllenBradleyTransFileWriteBit(TransactionHost& host, TagIdentification const& tag,
                                                             AllenBradleyProtocolParameters const& parameters,
                                                             CAllenBradleyTNS& tns,
                                                             DataAddressRegsAllenBradley const& address, bool value,
                                                             TaskQueueReq* request)
    : AllenBradleyTransPCCC(parameters, tns, host, tag, static_cast<int>(parameters.m_Tries), request, value),
      m_Address(address)
{
    char description[64];
    char name[96];
    std::snprintf(name, sizeof name, "Write %d -> %s", value ? 1 : 0, address.GetDescription(description));
    SetTransactionName(name);
}

bool AllenBradleyTransFileWriteBit::IsWordBitAddress(DataAddressRegsAllenBradley const& address)
{
    // The bit number is the address field with index 3, counted from zero, so 0 to 15 pass.
    return address.GetZeroBasedOffset(WriteBitField) < WriteBitsPerWord;
}

bool AllenBradleyTransFileWriteBit::BeginTransaction(unsigned int)
{
    if (IsWordBitAddress(m_Address))
        return true;
    char buffer[32];
    FailTransaction(TagCompletionFailed, std::string("Address error: ") + m_Address.GetAddress(buffer) +
                                             " names no bit of a 16-bit word");
    return false;
}

void AllenBradleyTransFileWriteBit::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    unsigned int const bit = m_Address.GetZeroBasedOffset(WriteBitField);
    // Bit 5 gives mask 0x0020. The range test avoids an oversized shift; a mask of 0 would select
    // no bit in either form.
    auto const mask = static_cast<uint16_t>(bit < WriteBitsPerWord ? 1u << bit : 0);
    uint16_t const value = GetValue() ? mask : 0;
    if (IsProtectedTypedLogical()) {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedMaskedWrite);
        // The data size is 2 bytes, one word; the mask is not counted in it.
        frame.PutUint8(2);
        EncodeDataAddress(m_Address, 0, frame);
        frame.PutUint16LE(mask);
        frame.PutUint16LE(value);
    } else {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::ReadModifyWrite);
        EncodeDataAddress(m_Address, 0, frame);
        // This form takes the bits to keep, so the mask is inverted. For bit 5 the word is ANDed
        // with 0xFFDF, then ORed with 0x0020 to set the bit or with 0 to clear it.
        frame.PutUint16LE(static_cast<uint16_t>(~mask));
        frame.PutUint16LE(value);
    }
    hints.AddReplyEstimate(PCCCCode::NoDataReplyEstimate);
}

bool AllenBradleyTransFileWriteBit::ProcessPCCCReplyData(IORxFrame const&)
{
    SetCompletionCodeSuccess();
    return true;
}
