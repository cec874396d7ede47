#pragma once

// Recognises PROFIBUS FDL telegrams in a serial byte stream: the short
// acknowledgement (SC), fixed frames without data (SD1) or with eight data
// bytes (SD3), and variable frames (SD2, LE 4 to 249), each checked for its
// frame check sequence (8-bit sum) and end delimiter. A telegram that fails
// a check is thrown away and its bytes after the start delimiter are
// scanned again. Complete telegrams go to ProcessValidRxFrame, which by
// default forwards them to the handler. Sends go to the port unchanged.
#include "CommProtocol.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolProfibus : public CommProtocol {
public:
    static constexpr unsigned char SD1 = 0x10;
    static constexpr unsigned char SD2 = 0x68;
    static constexpr unsigned char SD3 = 0xA2;
    static constexpr unsigned char SC = 0xE5;
    static constexpr unsigned char ED = 0x16;
    static constexpr unsigned int MinVariableLength = 4;
    static constexpr unsigned int MaxVariableLength = 249;

    enum RxState : int {
        RxIdle = 0,
        RxFixedFrame = 1,
        RxVariableFrame = 2,
    };

    // Protocol id 0.
    CommProtocolProfibus(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose);

    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Drops a telegram that was arriving.
    void IOLinkFailed() override;

    // One complete, checked telegram. Default: reset hints and forward.
    virtual void ProcessValidRxFrame(IORxFrame const& frame);

private:
    // False when the byte was thrown away.
    bool ProcessRxChar(unsigned char byte, unsigned int& discarded);
    void StartTelegram(unsigned char byte, unsigned int& discarded);
    void Reject(unsigned char byte, unsigned int& discarded);
    void CompleteTelegram();

    RxState m_RxState = RxIdle;
    unsigned int m_FcsOffset = 0;
    IORxFrameBuffer m_RxFrame {512};
};
