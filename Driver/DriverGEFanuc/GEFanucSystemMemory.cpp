/*
 * Holds the rules the SNP transactions share: which selector a memory type takes, how a request is
 * labelled and when a reply may be read. CheckReply is the common gate: it tests the status, then
 * the data offset, then the remaining length, and fails the transaction at the first test that
 * does not hold. ProcessWriteReply and ProcessSingleReply build on it and return true when the
 * transaction is finished, whether it succeeded or failed.
 */
#include "GEFanucSystemMemory.h"

#include "ChannelTrans.h"
#include "DataAddressRegs.h"
#include "GEFanucMemoryRange.h"
#include "GEFanucStatusCode.h"
#include "IORxFrame.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

uint8_t GEFanucSystemMemory::GetSegmentSelector(uint8_t type, bool bitMode)
{
    static uint8_t const bitSelectors[] = {0x46, 0x48, 0x4C};
    static uint8_t const wordSelectors[] = {0x0A, 0x0C, 0x08};
    if (bitMode)
        return IsBitMemoryType(type) ? bitSelectors[type] : 0;
    // Word types start at 3, so AnalogOutput (4) takes index 1 and gives 0x0C; a bit type in word
    // mode gives 0.
    return type >= AnalogInput && type <= Registers ? wordSelectors[type - AnalogInput] : 0;
}

std::string GEFanucSystemMemory::AddressText(DataAddressRegs const& address)
{
    char text[32];
    return address.GetAddress(text);
}

void GEFanucSystemMemory::SetRequestHints(MessageHintsSend& hints, std::string const& cpuId, int service)
{
    hints.SetStringValue(cpuId.c_str());
    hints.SetIntValue(0, service);
}

bool GEFanucSystemMemory::CheckReply(CChannelTrans& transaction, MessageHintsReceive const& hints,
                                     IORxFrame const& frame, unsigned int needed, unsigned int& offset)
{
    int const status = hints.GetIntValue(1);
    if (status != 0) {
        transaction.FailTransactionBecauseOfDeviceError(GEFanucStatusCode(static_cast<uint16_t>(status)));
        return false;
    }
    // The hint is signed, so a negative offset is refused before the cast could make it a huge
    // unsigned one. An offset equal to the length passes, which suits a reply without data.
    int const start = hints.GetIntValue(2);
    unsigned int const length = frame.GetLength();
    if (start < 0 || static_cast<unsigned int>(start) > length) {
        transaction.FailTransactionBecauseOfReplyFormatError("Reply data offset %d is beyond the %u-byte reply",
                                                             start, length);
        return false;
    }
    offset = static_cast<unsigned int>(start);
    // The offset is at most the length here, so the difference cannot wrap. A 12-byte frame with
    // offset 8 leaves 4 bytes, too few when 5 are needed.
    if (length - offset < needed) {
        transaction.FailTransactionBecauseOfReplyFormatError("Reply has %u data bytes, %u expected",
                                                             length - offset, needed);
        return false;
    }
    return true;
}

bool GEFanucSystemMemory::ProcessWriteReply(CChannelTrans& transaction, GEFanucMemoryRange const& range,
                                            unsigned int step, MessageHintsReceive const& hints,
                                            IORxFrame const& frame)
{
    unsigned int offset = 0;
    // Needs no data bytes, only a good status and a valid offset. True here means finished by
    // failure.
    if (!range.CheckReplyStep(transaction, step) || !CheckReply(transaction, hints, frame, 0, offset))
        return true;
    if (!range.IsLastRequest(step))
        return false;
    transaction.SetCompletionCodeSuccess();
    return true;
}

bool GEFanucSystemMemory::ProcessSingleReply(CChannelTrans& transaction, unsigned int step,
                                             MessageHintsReceive const& hints, IORxFrame const& frame)
{
    unsigned int offset = 0;
    if (step != 0)
        transaction.FailTransactionBecauseOfReplyFormatError("Reply to request %u of 1", step + 1);
    else if (CheckReply(transaction, hints, frame, 0, offset))
        transaction.SetCompletionCodeSuccess();
    return true;
}
