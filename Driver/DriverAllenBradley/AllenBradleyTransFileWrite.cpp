/*
 * Writes an array of words part by part, with m_Round selecting the part. BeginTransaction refuses
 * an empty array, BuildPCCCRequest sends the part of the current round, and ProcessPCCCReplyData
 * asks for another round until the last word is covered.
 */
#include "AllenBradleyTransFileWrite.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

#include <algorithm>

namespace {

// CMD, STS and TNS of the reply, and the link's header around it.

} // namespace

AllenBradleyTransFileWrite::AllenBradleyTransFileWrite(TransactionHost& host, TagIdentification const& tag,
                                                       AllenBradleyProtocolParameters const& parameters,
                                                       CAllenBradleyTNS& tns,
                                                       DataAddressRegsAllenBradley const& address, unsigned int words,
                                                       uint16_t const* data, TaskQueueReq* request)
    : AllenBradleyTransPCCC(parameters, tns, host, tag, static_cast<int>(parameters.m_Tries), words, request),
      m_Address(address)
{
    // The words are copied, so the caller's array need not outlive the constructor. It must hold
    // at least the given number of words; null skips the copy.
    if (data != nullptr)
        std::copy(data, data + words, GetWords().begin());
    char buffer[64];
    SetWriteTransactionName(address.GetAddress(buffer));
}

bool AllenBradleyTransFileWrite::BeginTransaction(unsigned int)
{
    if (!GetWords().empty())
        return true;
    FailTransaction(TagCompletionFailed, "No words to write");
    return false;
}

void AllenBradleyTransFileWrite::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    std::vector<uint16_t> const& source = GetWords();
    unsigned int const total = static_cast<unsigned int>(source.size());
    // With 41 words to a part, 100 words go as 41, 41 and 18, at offsets 0, 41 and 82.
    unsigned int const words = GetPartWords(total, m_Round);
    unsigned int const offset = m_Round * MaxWordsPerPart;
    if (IsProtectedTypedLogical()) {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedWriteThreeFields);
        // The size is in bytes and has one byte to fit in: a full part gives 2 * 41 = 82.
        frame.PutUint8(static_cast<unsigned char>(2 * words));
        EncodeDataAddress(m_Address, offset, frame);
    } else {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::WordRangeWrite);
        // Offset 0 and a total equal to this part's words make each part a complete write; the
        // address moves on instead.
        frame.PutUint16LE(0);
        frame.PutUint16LE(static_cast<unsigned short>(words));
        EncodeDataAddress(m_Address, offset, frame);
    }
    for (unsigned int i = 0; i < words; ++i)
        frame.PutUint16LE(source[offset + i]);
    hints.AddReplyEstimate(PCCCCode::NoDataReplyEstimate);
}

bool AllenBradleyTransFileWrite::ProcessPCCCReplyData(IORxFrame const&)
{
    // False asks for the next part. For 82 words, round 0 continues (41 < 82) and round 1 finishes
    // (82 is not below 82).
    if ((m_Round + 1) * MaxWordsPerPart < GetWords().size())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
