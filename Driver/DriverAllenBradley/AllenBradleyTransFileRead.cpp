/*
 * Splits a read of consecutive words into numbered parts, with m_Round as the part number. The
 * request builder and the reply handler both derive the part's size and position from m_Round, so
 * they agree without further state. The transaction succeeds once the last part is stored.
 */
#include "AllenBradleyTransFileRead.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

namespace {


// The returned string holds its own copy of the text, because the buffer ends with this function.
std::string AddressText(DataAddressRegsAllenBradley const& address)
{
    char buffer[64];
    return address.GetAddress(buffer);
}

} // namespace

AllenBradleyTransFileRead::AllenBradleyTransFileRead(TransactionHost& host, TagIdentification const& tag,
                                                     AllenBradleyProtocolParameters const& parameters,
                                                     CAllenBradleyTNS& tns, DataAddressRegsAllenBradley const& address,
                                                     unsigned int words, TaskQueueReq* request)
    : AllenBradleyTransPCCC(parameters, tns, host, tag, static_cast<int>(parameters.m_Tries), words, request),
      m_Address(address)
{
    SetReadTransactionName(AddressText(address).c_str());
}

bool AllenBradleyTransFileRead::BeginTransaction(unsigned int)
{
    if (!GetWords().empty())
        return true;
    FailTransaction(TagCompletionFailed, "No words to read");
    return false;
}

void AllenBradleyTransFileRead::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    unsigned int const total = static_cast<unsigned int>(GetWords().size());
    // A read of 100 words goes out as parts of 41, 41 and 18 words at offsets 0, 41 and 82.
    unsigned int const words = GetPartWords(total, m_Round);
    unsigned int const offset = m_Round * MaxWordsPerPart;
    if (IsProtectedTypedLogical()) {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedReadThreeFields);
        frame.PutUint8(static_cast<unsigned char>(2 * words));
        EncodeDataAddress(m_Address, offset, frame);
    } else {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::WordRangeRead);
        // Each part is sent as a complete transfer with packet offset 0 and its own word count as
        // the total. The position advances only through the encoded address.
        frame.PutUint16LE(0);
        frame.PutUint16LE(static_cast<unsigned short>(words));
        EncodeDataAddress(m_Address, offset, frame);
        frame.PutUint16LE(static_cast<unsigned short>(2 * words));
    }
    hints.AddReplyEstimate((words + 8) * 2);
}

bool AllenBradleyTransFileRead::ProcessPCCCReplyData(IORxFrame const& data)
{
    std::vector<uint16_t>& target = GetWords();
    unsigned int const total = static_cast<unsigned int>(target.size());
    unsigned int const words = GetPartWords(total, m_Round);
    // On a short reply the transaction has already been failed, and true ends it before any word
    // is copied.
    if (FailWhenShorterThan(data, 2 * words))
        return true;
    unsigned int const first = m_Round * MaxWordsPerPart;
    // One copy out of the (nested) reply window, then the words: a frame
    // read per word would cost a chain of virtual calls each.
    unsigned char bytes[2 * MaxWordsPerPart];
    data.GetBytes(0, 2 * words, bytes);
    // Words arrive low byte first: bytes 34 12 become 0x1234.
    for (unsigned int i = 0; i < words; ++i)
        target[first + i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // False means that another part is still due.
    if (first + words < total)
        return false;
    SetCompletionCodeSuccess();
    return true;
}
