#pragma once

// Reads the five attributes of a Logix controller's class-AC object
// (instance 1) that change whenever its symbol table or types change: the
// device compares them with the last ones it saw before listing again. A
// value whose attribute status is not 0 stays 0.
#include "AllenBradleyTransCIP.h"
#include "ChannelTrans.h"

#include <cstdint>

class AllenBradleyTransLogixReadClassAC : public AllenBradleyTransCIP<ChannelTransAssociatedWithTaskQueueReq> {
public:
    struct ClassACData {
        uint16_t m_Attribute1 = 0;
        uint16_t m_Attribute2 = 0;
        uint32_t m_Attribute3 = 0;
        uint32_t m_Attribute4 = 0;
        uint32_t m_Attribute10 = 0;
        // All bytes 0xFF: no data seen.
        static ClassACData None() { return {0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}; }
        bool operator==(ClassACData const&) const = default;
    };

    AllenBradleyTransLogixReadClassAC(TransactionHost& host, TagIdentification const& tag,
                                      AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                      TaskQueueReq* request);

    ClassACData const& GetClassACData() const { return m_Data; }

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override;

private:
    ClassACData m_Data;
};
