#include "AllenBradleyTransFileRead.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

namespace {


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
    : CChannelTransArrayOfWord(host, tag, static_cast<int>(parameters.m_Tries), words, request),
      AllenBradleyProtocolPCCC(*this, parameters, tns), m_Address(address)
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

void AllenBradleyTransFileRead::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    m_Part = step;
    BuildNextRequest(frame, hints);
}

bool AllenBradleyTransFileRead::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                  unsigned int&)
{
    return ProcessAllenBradleyReply(GetRequestNumber(), frame);
}

void AllenBradleyTransFileRead::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    unsigned int const total = static_cast<unsigned int>(GetWords().size());
    unsigned int const words = GetPartWords(total, m_Part);
    unsigned int const offset = m_Part * MaxWordsPerPart;
    if (IsProtectedTypedLogical()) {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedReadThreeFields);
        frame.PutUint8(static_cast<unsigned char>(2 * words));
        EncodeDataAddress(m_Address, offset, frame);
    } else {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::WordRangeRead);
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
    unsigned int const words = GetPartWords(total, m_Part);
    if (FailWhenShorterThan(data, 2 * words))
        return true;
    unsigned int const first = m_Part * MaxWordsPerPart;
    for (unsigned int i = 0; i < words; ++i)
        target[first + i] = data.GetUint16LE(2 * i);
    if (first + words < total)
        return false;
    SetCompletionCodeSuccess();
    return true;
}
