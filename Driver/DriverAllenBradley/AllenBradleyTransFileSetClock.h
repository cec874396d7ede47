#pragma once

// Sets the PLC's clock to the current time (UTC, or the driver's time zone
// for time kind 1): the status file's clock words on a PLC-5 (model type 5)
// or an SLC 5/0x (model type 6), the real-time clock file on any other
// model. A reply always finishes it.
#include "AllenBradleyTransPCCC.h"
#include "ZVTimestamp.h"

class AllenBradleyTransFileSetClock : public AllenBradleyTransPCCC<ChannelTransAssociatedWithTaskQueueReq> {
public:
    static constexpr int ModelPLC5 = 5;
    static constexpr int ModelSLC5 = 6;

    AllenBradleyTransFileSetClock(TransactionHost& host, TagIdentification const& tag,
                                  AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                  int timeKind, int modelType, TaskQueueReq* request);


    // The request's data for a time: year, month, day, hour, minute, second.
    void PutClockRequest(CZVTimestamp::TimestampStruct const& time, IOTxFrameBuffer& frame) const;

protected:
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReplyData(IORxFrame const& data) override;

private:
    bool m_bLocalTime;
    int m_ModelType;
};
