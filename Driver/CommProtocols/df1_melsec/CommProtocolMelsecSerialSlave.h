#pragma once

// The answering end of the MELSEC MC protocol in the ASCII formats 1 to 4:
// reads requests of the 1C, 3C and 4C frames character by character, works
// out from the command (and its count field) how long each is, checks the
// sum, and passes each complete request to the handler with hints that
// locate its parts. Acknowledgement frames from the other side are consumed
// without being passed on. The handler's reply goes out unchanged.
//
// Receive hints of a request: 0 frame ID (0xF8 4C, 0xF9 3C, 0 1C), 1 block
// number (format 2), 2 start and 3 length of the access route, 4 start of
// the command, 5 length of command and data. A malformed request is logged
// as "Reject message - <why>" and its bytes are reported as discarded.
#include "CommProtocol.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolMelsecSerialSlave : public CommProtocol {
public:
    static constexpr unsigned int RequestBufferSize = 4096;

    enum RxState : unsigned char {
        RxIdle = 0,
        RxBlockNumber = 1,
        RxFrameId = 2,
        RxRouteAndCommand = 3,
        RxDataLength = 4,
        RxData = 5,
        RxETX = 6,
        RxSumCheck = 7,
        RxCR = 8,
        RxLF = 9,
    };

    // format: 1 to 4; the protocol id is 0.
    CommProtocolMelsecSerialSlave(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                  unsigned char format, bool verbose);

    RxState GetRxState() const { return m_State; }

    // Sends the reply unchanged.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Back to idle with an empty buffer.
    void IOLinkFailed() override;

private:
    void ProcessByte(unsigned char byte);
    void StartFrame(unsigned char byte);
    void FrameIdRead();
    void RouteAndCommandRead();
    void CountRead();
    void DataRead();
    void SumCheckRead();
    bool CommandIs(unsigned int offset, char const* text) const;
    long HexAt(unsigned int offset, unsigned int count) const;
    unsigned int TrailerLength() const;
    bool FitsBuffer(unsigned int end);
    void Reject(char const* why);
    void ProcessCompleteRxMessage();
    void ResetRequest();

    unsigned char m_Format;
    RxState m_State = RxIdle;
    bool m_bAckFrame = false;
    IORxFrameBuffer m_Request {RequestBufferSize};
    unsigned int m_FrameIdStart = 0;
    unsigned int m_RouteStart = 0;
    unsigned int m_RouteLength = 0;
    unsigned int m_CommandStart = 0;
    unsigned int m_CommandLength = 0;
    bool m_b1C = false;
    // Where the count field section and the data end, and where the sum
    // check starts.
    unsigned int m_SectionEnd = 0;
    unsigned int m_DataEnd = 0;
    unsigned int m_SumStart = 0;
};
