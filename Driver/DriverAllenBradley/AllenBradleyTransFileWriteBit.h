#pragma once

// Sets or clears one bit of a data-file word: a protected typed logical
// masked write (FNC 0xAB: mask, value) or, for a PLC-5, a read-modify-write
// (FNC 0x26: AND mask, OR mask). A bit number of 16 or more names no bit of
// the word: such a write is refused before anything is sent.
#include "AllenBradleyTransPCCC.h"
#include "DataAddressRegsAllenBradley.h"

class AllenBradleyTransFileWriteBit : public AllenBradleyTransPCCC<CChannelTransTagCommandWriteBit> {
public:
    AllenBradleyTransFileWriteBit(TransactionHost& host, TagIdentification const& tag,
                                  AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                  DataAddressRegsAllenBradley const& address, bool value,
                                  TaskQueueReq* request = nullptr);

    // The address's bit within its word; false when it has none in 0-15.
    static bool IsWordBitAddress(DataAddressRegsAllenBradley const& address);

    // False (failed as an address error) for a bit outside the word.
    bool BeginTransaction(unsigned int requestNumber) override;

protected:
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReplyData(IORxFrame const& data) override;

private:
    DataAddressRegsAllenBradley m_Address;
};
