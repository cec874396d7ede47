#pragma once

// Writes words of a data file in parts of at most 41 words, each part a
// request of its own with a new TNS: protected typed logical write (FNC
// 0xAA) or, for a PLC-5, a word range write (FNC 0x00).
#include "AllenBradleyTransPCCC.h"
#include "DataAddressRegsAllenBradley.h"

class AllenBradleyTransFileWrite : public AllenBradleyTransPCCC<CChannelTransArrayOfWord> {
public:
    AllenBradleyTransFileWrite(TransactionHost& host, TagIdentification const& tag,
                               AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                               DataAddressRegsAllenBradley const& address, unsigned int words, uint16_t const* data,
                               TaskQueueReq* request = nullptr);

    // False (failed) for no words.
    bool BeginTransaction(unsigned int requestNumber) override;

protected:
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReplyData(IORxFrame const& data) override;

private:
    DataAddressRegsAllenBradley m_Address;
};
