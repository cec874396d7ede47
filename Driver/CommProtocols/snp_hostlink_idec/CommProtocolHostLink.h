#pragma once

// Omron Host Link (C-mode) on a serial line. A message is ASCII text that
// starts with "@"; on the line it is cut into frames of at most the given
// number of characters, each closed by a two-digit frame check sequence
// (the XOR of the frame's characters) and a terminator: "*" and CR after
// the last frame, CR alone after every other. The receiver of a
// multi-frame message answers each intermediate frame with a lone CR.
//
// The message handed to SendDataMessage is not copied: the caller keeps it
// unchanged until its last frame has gone. A received message goes to the
// handler whole, the frames' texts joined without check digits and
// terminators.
#include "CommProtocol.h"
#include "IORxFrameBuffer.h"
#include "IOTxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolHostLink : public CommProtocol {
public:
    static constexpr unsigned char StartCharacter = 0x40;
    static constexpr unsigned char CR = 0x0D;
    static constexpr unsigned int MaxFrameLength = 512;
    static constexpr unsigned int RxMessageSize = 4096;

    enum RxState : int {
        RxWaitStart = 0,
        RxInFrame = 1,
        RxAfterTerminator = 2,
        RxWaitNextFrameRequest = 3,
    };

    // maxTextPerFrame: characters before the check digits of each sent frame
    // (256 from the Omron driver).
    CommProtocolHostLink(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                         int maxTextPerFrame, bool verbose);

    // Drops any partly received message and sends the first frame.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOLinkFailed() override;

    RxState GetRxState() const { return m_RxState; }

private:
    void ProcessRxChar(unsigned char byte);
    void AddCharToCurrentFrame(unsigned char byte);
    void AddCurrentFrameToRxMessage(bool last);
    void DiscardRxMessage();
    void SendNextFrame();

    int m_MaxTextPerFrame;
    RxState m_RxState = RxWaitStart;
    unsigned char m_CurrentFrame[MaxFrameLength];
    unsigned int m_CurrentFrameLength = 0;
    IORxFrameBuffer m_RxMessage {RxMessageSize};
    IOTxFrameBuffer const* m_pTxMessage = nullptr;
    unsigned int m_TxOffset = 0;
    IOTxFrameBuffer m_TxFrame;
    bool m_bRxDropped = false;
};
