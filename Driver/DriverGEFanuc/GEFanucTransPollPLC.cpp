/*
 * Identifies a PLC in two requests: step 0 attaches, step 1 asks for the controller type and id.
 * The same step number selects the service when building and the layout when reading, and
 * ProcessReplyFrame returns false to go on and true to finish. The identity is stored only by a
 * good second reply, so it means something only after success, which is when GEFanucTagPLC reads
 * it.
 */
#include "GEFanucTransPollPLC.h"

#include "GEFanucSystemMemory.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>

namespace {

constexpr unsigned int RequestDataBytes = 13;
// Bytes of the replies the poll reads: the attach reply up to the auxiliary
// status (byte 4), the controller reply up to the minor CPU id (byte 9).
constexpr unsigned int AttachReplyBytes = 5;
constexpr unsigned int ControllerReplyBytes = 10;

} // namespace

GEFanucTransPollPLC::GEFanucTransPollPLC(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                         TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 1, request), m_CPUId(std::move(cpuId))
{
    char name[64];
    // Uses the member because cpuId has been moved from. IDs of up to 49 characters fit whole;
    // longer ones are cut in the name only.
    std::snprintf(name, sizeof name, "Poll Device '%s'", m_CPUId.c_str());
    SetTransactionName(name);
}

void GEFanucTransPollPLC::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (step > 1)
        return;
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId,
                                         step == 0 ? GEFanucSystemMemory::ServiceAttachOnly
                                                   : GEFanucSystemMemory::ServiceReturnControllerTypeAndId);
    for (unsigned int i = 0; i < RequestDataBytes; ++i)
        frame.PutUint8(0x00);
}

bool GEFanucTransPollPLC::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                            IORxFrame const& frame, unsigned int&)
{
    if (step > 1) {
        FailTransactionBecauseOfReplyFormatError("Reply to request %u of 2", step + 1);
        return true;
    }
    unsigned int offset = 0;
    // The length is checked for the step at hand, so the fixed offsets read below stay inside the
    // frame.
    if (!GEFanucSystemMemory::CheckReply(*this, hints, frame, step == 0 ? AttachReplyBytes : ControllerReplyBytes,
                                         offset))
        return true;
    if (step == 0) {
        TransactionPrintLog(DriverLogTransactions,
                            "NumberOfControlPrograms %d, ProgrammerFlags %d, LoginFlags %d, AuxiliaryStatus %d",
                            frame.GetUint8(offset), frame.GetUint8(offset + 1), frame.GetUint8(offset + 2),
                            frame.GetUint8(offset + 4));
        return false;
    }
    // Bytes 8 and 9 are the last two of the 10 just checked; reading further means raising
    // ControllerReplyBytes.
    m_Identity = GEFanucModelIdentity(frame.GetUint8(offset + 8), frame.GetUint8(offset + 9));
    TransactionPrintLog(DriverLogTransactions, "CPUMajorId %02Xh, CPUMinorId %02Xh", m_Identity.GetMajorId(),
                        m_Identity.GetMinorId());
    SetCompletionCodeSuccess();
    return true;
}
