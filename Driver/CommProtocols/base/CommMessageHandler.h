#pragma once

// The message handler above a link protocol: it receives complete messages,
// the outcome of each send, link events, error counts and the protocol's log
// lines. Implemented by the driver kit; never deleted through this interface.
#include "CommProtocolsExport.h"

#include <cstdarg>
#include <string>

class IORxFrame;
class MessageHintsReceive;

// What ReportCommunicationError counts.
enum CommunicationErrorType : int {
    CommunicationErrorFraming = 0,        // bytes that form no frame, receive overflow
    CommunicationErrorInvalidMessage = 1, // well framed, wrong transaction or sequence
    CommunicationErrorChecksum = 2,       // CRC, LRC, BCC or sum check mismatch
    CommunicationErrorNoResponse = 3,
};

// The reasons passed to TxMessageFailed.
enum TxMessageFailureReason : int {
    TxMessageFailedNoAnswer = 1,     // retries exhausted, or no answer within the protocol's time-out
    TxMessageFailedReplyTimeout = 2, // reply or acknowledgement time-out
    TxMessageFailedFraming = 16,     // received data form no frame, receive overflow, frame too long to send
    TxMessageFailedRefused = 64,     // the peer refused the message (negative acknowledgement)
};

class COMMPROTOCOLS_API CCommMessageHandler {
public:
    // One complete received message. Frame and hints are valid during the
    // call only: the handler copies what it keeps.
    virtual void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) = 0;
    // Something arrived that proves the peer alive but carries no message.
    virtual void ProcessRxKeepalive();
    // A message handed to the protocol was sent (and acknowledged where the
    // protocol has acknowledgements). source: the protocol id, or the station
    // for protocols that serve several; detail: 0 from the base protocol,
    // else protocol-specific.
    virtual void TxMessageComplete(int source, unsigned int detail);
    // The current message failed (TxMessageFailureReason).
    virtual void TxMessageFailed(int reason);
    // A connection the protocol keeps over a working port went down; the
    // flag's meaning is the calling protocol's.
    virtual void OnLogicalLinkDown(bool);
    virtual void ReportCommunicationError(CommunicationErrorType type);
    // Received bytes thrown away unprocessed.
    virtual void ReportDiscardedBytes(int count);
    // One log line from a printf format, prefixed by the protocol's name.
    virtual void LogCommProtocolVA(std::string const& name, char const* format, va_list args)
        __attribute__((format(printf, 3, 0))) = 0;

protected:
    CCommMessageHandler() = default;
    CCommMessageHandler(CCommMessageHandler const&) = default;
    CCommMessageHandler& operator=(CCommMessageHandler const&) = default;
    ~CCommMessageHandler() = default;
};
