#pragma once

// The identity poll of a PLC: attaches (service 0) and reads the controller
// type and id (service 0x43), each request with 13 zero data bytes. The
// reply to the second gives the CPU's major and minor ids, and with them the
// model.
#include "ChannelTrans.h"
#include "GEFanucModelIdentity.h"

#include <string>

class GEFanucTransPollPLC : public ChannelTransAssociatedWithTaskQueueReq {
public:
    // An empty CPU ID attaches to whatever CPU answers on the line.
    GEFanucTransPollPLC(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                        TaskQueueReq* request);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    // Set once the second reply arrived.
    GEFanucModelIdentity const& GetModelIdentity() const { return m_Identity; }

private:
    std::string m_CPUId;
    GEFanucModelIdentity m_Identity;
};
