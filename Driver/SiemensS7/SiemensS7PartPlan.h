#pragma once

// How a read or write of many bytes is cut into PDU-sized parts: the part
// size is what the negotiated PDU length leaves after the request's own
// bytes. False, with a text, when the PDU length leaves no room.
#include "ChannelTrans.h"
#include "DeviceError.h"
#include "TagCompletionCodes.h"

#include <cstdint>
#include <string>

struct SiemensS7PartPlan {
    unsigned int m_PartSize = 0;
    unsigned int m_PartCount = 0;

    bool Plan(uint16_t maximumPDULength, unsigned int overhead, unsigned int byteCount, std::string& failure)
    {
        if (maximumPDULength <= overhead) {
            failure = FormatBoundedText(128, "PDU length %hu is too small", maximumPDULength);
            return false;
        }
        m_PartSize = maximumPDULength - overhead;
        m_PartCount = (byteCount + m_PartSize - 1) / m_PartSize;
        return true;
    }
    // The plan of a transaction that begins: false (the transaction is not
    // sent) when the PDU length leaves no room, failed, or when there are no
    // bytes, successful.
    bool BeginParts(CChannelTrans& transaction, uint16_t maximumPDULength, unsigned int overhead,
                    unsigned int byteCount)
    {
        std::string failure;
        if (!Plan(maximumPDULength, overhead, byteCount, failure)) {
            transaction.FailTransaction(TagCompletionFailed, failure);
            return false;
        }
        if (m_PartCount == 0) {
            transaction.SetCompletionCodeSuccess();
            return false;
        }
        return true;
    }

    // The bytes of part `part` of byteCount.
    unsigned int PartBytes(unsigned int part, unsigned int byteCount) const
    {
        unsigned int const done = part * m_PartSize;
        return byteCount - done < m_PartSize ? byteCount - done : m_PartSize;
    }
};
