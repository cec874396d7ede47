#pragma once

// Reads an SLC 500 or MicroLogix PLC's configuration file and I/O table in
// three phases: the configuration's size (FNC 0xA1), the configuration in
// chunks of at most 82 bytes, then the I/O table (file type 0x60) likewise
// (FNC 0xA2), each chunk with a new TNS. The result is translated into a
// CAllenBradleyPLCDataFileInfo.
#include "AllenBradleyTransPCCC.h"
#include "CAllenBradleyPLCDataFileInfo.h"

class AllenBradleyTransFileReadConfig : public AllenBradleyTransPCCC<CChannelTrans> {
public:
    static constexpr unsigned int MaxChunkBytes = 82;

    // The configuration file type (0-3) comes from the parameters.
    AllenBradleyTransFileReadConfig(TransactionHost& host, TagIdentification const& tag,
                                    AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns);


    CAllenBradleyPLCDataFileInfo const& GetDataFileConfig() const { return m_Info; }

protected:
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReplyData(IORxFrame const& data) override;

private:
    enum Phase { PhaseSize = 0, PhaseConfig = 1, PhaseIOTable = 2 };

    unsigned int GetChunkBytes() const;
    // Moves past phases with nothing left to read; true when all is read.
    bool AdvanceWhenPhaseComplete();

    uint8_t m_FileType;
    Phase m_Phase = PhaseSize;
    unsigned int m_Offset = 0;
    unsigned int m_ConfigSize = 0;
    unsigned int m_IOTableSize = 0;
    CAllenBradleyPLCDataFileInfo m_Info;
};
