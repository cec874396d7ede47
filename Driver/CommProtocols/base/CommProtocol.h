#pragma once

// The common base of every link protocol. A protocol sits between a byte
// port (CFullDuplexIO) below and a message handler (CCommMessageHandler)
// above: the port's owner calls the virtual operations below from one thread
// at a time, and the protocol calls the port and the handler back on that
// same thread. The base keeps both pointers (not owned), a receive buffer of
// 4096 bytes, the receive hints, an optional unsolicited-message filter
// (owned), the name that prefixes every log line and a verbose flag. It takes
// no locks.
//
// Receiving, the shape every buffering protocol follows: IOReceiveData takes
// the chunk through AppendIOReceiveDataInSlices, whose callback frames what
// is complete: for each whole frame it resets and fills the receive hints,
// forwards a view of the buffered bytes with ForwardRxMessageToMessageHandler
// and removes them with DiscardRxBytes(length, false); an incomplete frame
// stays buffered; bytes that cannot start a frame go with DiscardRxBytes(n,
// true) or ReportFramingError. No received byte may make a protocol throw or
// read outside its buffer. A protocol that copies a caller's frame into a
// fixed store (a 4096-byte block, a fixed entry, a one-byte length) refuses
// a longer frame with TxMessageFailed(16) instead of cutting it.
#include "CommMessageHandler.h"
#include "CommProtocolsExport.h"
#include "FullDuplexIO.h"
#include "MessageHintsReceive.h"

#include <algorithm>
#include <string>

class IORxFrame;
class IOTxFrameBuffer;
class MessageFilter;
class MessageHintsSend;

class COMMPROTOCOLS_API CommProtocol {
public:
    static constexpr unsigned int ReceiveBufferSize = 4096;

    // io and handler are not owned and must outlive the protocol. protocolId
    // tells protocols on one channel apart (0 where there is one); it goes
    // into the receive hints and back to the handler in TxMessageComplete.
    CommProtocol(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                 bool verbose);
    // Deletes the filter and frees the receive buffer.
    virtual ~CommProtocol();
    CommProtocol(CommProtocol const&) = delete;
    CommProtocol& operator=(CommProtocol const&) = delete;

    // Sends one request or message. Base: hands the frame to the port as it
    // is (no address, flag 0) and ignores the hints.
    virtual void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints);
    // Bytes arrived from the port, in any split; the address identifies the
    // sender on datagram ports (0 and null otherwise). False when the bytes
    // were refused or dropped as malformed.
    virtual bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                               unsigned char const* bytes) = 0;
    // The port finished sending the last frame handed to it. Base:
    // TxMessageComplete(protocol id, 0) on the handler.
    virtual void IOSendDataComplete();
    // The port's link failed or was closed.
    virtual void IOLinkFailed() = 0;
    // The protocol timer expired. Base: nothing.
    virtual void ProcessCommProtocolTimeout();

    CFullDuplexIO* GetIO() const { return m_pIO; }
    CCommMessageHandler* GetMessageHandler() const { return m_pHandler; }
    MessageHintsReceive* GetReceiveMessageHints() { return &m_RxHints; }
    int GetProtocolId() const { return m_ProtocolId; }
    std::string const& GetName() const { return m_Name; }
    bool IsVerbose() const { return m_bVerbose; }

    // Installs the filter that marks received messages unsolicited; the
    // protocol owns it (a filter installed before is deleted).
    void SetRxMessageFilter(MessageFilter* filter);

    // Empties the receive buffer, first logging "*** Discard %d bytes" and
    // reporting the discarded count when it held bytes. Called before a new
    // request so that late bytes of an earlier exchange are not taken for the
    // reply.
    void ResetInputBuffer();

    // The buffered bytes, oldest first.
    unsigned char const* GetRxBuffer() const { return m_pRxBuffer; }
    unsigned int GetRxByteCount() const { return m_RxByteCount; }

protected:
    // Appends the bytes when the buffer then holds at most 4096 and returns
    // true. Otherwise appends nothing, reports communication error 0 and
    // TxMessageFailed(16) and returns false; the buffered bytes stay.
    bool AppendIOReceiveData(unsigned int count, unsigned char const* bytes);
    // Takes a chunk of any size: appends what fits, calls frameBuffered() to
    // frame and remove what is complete, and goes on with the rest. Only
    // bytes that find no room because 4096 buffered bytes hold no complete
    // frame are refused, as AppendIOReceiveData refuses them (false).
    template <typename FrameBuffered>
    bool AppendIOReceiveDataInSlices(unsigned int count, unsigned char const* bytes, FrameBuffered frameBuffered);

    // Removes count bytes from the front. With report: logs "*** Discard %d
    // bytes" and reports count discarded bytes; without: logs "Discard %d
    // processed bytes" when verbose. Asking for more than is held empties the
    // buffer and logs "*** Discard %d bytes, but only %d bytes available".
    void DiscardRxBytes(unsigned int count, bool report);
    // Discards, with a report, the held bytes before the first `start` byte
    // (all of them when none is held); returns how many bytes are then held.
    unsigned int DiscardRxBytesBefore(unsigned char start);
    // Discards every buffered byte with a report, then communication error 0
    // and TxMessageFailed(16): the buffered bytes cannot start a frame.
    void ReportFramingError();
    // Marks the hints unsolicited when the filter says so, then hands the
    // message to the handler.
    void ForwardRxMessageToMessageHandler(MessageHintsReceive& hints, IORxFrame const& frame) const;
    void CallProcessRxKeepaliveOnMessageHandler();

    // Arms the port's timer for now (CommProtocolClock) plus milliseconds;
    // 0 fires at the port's next check.
    void SetCommProtocolTimer(int milliseconds);
    void CancelCommProtocolTimer();

    // One log line to the handler, prefixed by the name; the verbose form
    // only when the verbose flag is set.
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintVerboseLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

private:
    CFullDuplexIO* m_pIO;
    CCommMessageHandler* m_pHandler;
    int m_ProtocolId;
    std::string m_Name;
    bool m_bVerbose;
    MessageFilter* m_pFilter = nullptr;
    MessageHintsReceive m_RxHints;
    unsigned char* m_pRxBuffer;
    unsigned int m_RxByteCount = 0;
};

template <typename FrameBuffered>
bool CommProtocol::AppendIOReceiveDataInSlices(unsigned int count, unsigned char const* bytes,
                                               FrameBuffered frameBuffered)
{
    while (count > 0) {
        unsigned int const room = ReceiveBufferSize - m_RxByteCount;
        if (room == 0)
            return AppendIOReceiveData(count, bytes);
        unsigned int const slice = std::min(room, count);
        AppendIOReceiveData(slice, bytes);
        bytes += slice;
        count -= slice;
        frameBuffered();
    }
    return true;
}
