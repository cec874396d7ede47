#pragma once

// Reads words of a data file in parts of at most 41 words, each part a
// request of its own with a new TNS: protected typed logical read (FNC 0xA2)
// or, for a PLC-5, a word range read (FNC 0x01). Part k's words are stored
// from word 41 k.
#include "AllenBradleyTransPCCC.h"
#include "DataAddressRegsAllenBradley.h"

class AllenBradleyTransFileRead : public AllenBradleyTransPCCC<CChannelTransArrayOfWord> {
public:
    AllenBradleyTransFileRead(TransactionHost& host, TagIdentification const& tag,
                              AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                              DataAddressRegsAllenBradley const& address, unsigned int words,
                              TaskQueueReq* request = nullptr);

    // False (failed) for no words.
    bool BeginTransaction(unsigned int requestNumber) override;

protected:
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReplyData(IORxFrame const& data) override;

private:
    DataAddressRegsAllenBradley m_Address;
};
