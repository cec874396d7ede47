#pragma once

// The receive side shared by the link protocols that cut a TCP byte stream
// into messages by a header carrying the message length (CSP v4, EtherNet/IP
// encapsulation, ISO-on-TCP, FINS/TCP, MQTT). Sends, send completions and
// time-outs are the base's.
//
// Every complete message of a chunk is forwarded in that call, header
// included, as a view over the receive buffer. Two faults keep the stream
// from losing step:
//   - a sound header that announces a message longer than the receive
//     buffer: communication error 0 and TxMessageFailed(16) once, then the
//     message's bytes are skipped by its announced length (reported as
//     discarded, also across later chunks) and framing resumes at the header
//     after it;
//   - a header that cannot be trusted (the subclass says which): the bytes
//     held are discarded as a framing error and, since no later message
//     boundary can be found, every byte received after it is dropped and
//     reported until IOLinkFailed.
// IOLinkFailed discards what is held, with a report, and starts afresh.
#include "CommProtocol.h"
#include "CommProtocolsExport.h"

class COMMPROTOCOLS_API CommProtocolLengthPrefixed : public CommProtocol {
public:
    // False when bytes were refused (overflow), a framing error was found or
    // bytes were dropped because the stream lost step; true otherwise.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOLinkFailed() override;

    // True after an untrusted header, until IOLinkFailed.
    bool HasLostStep() const { return m_bLostStep; }

protected:
    enum class HeaderCheck { Incomplete, Untrusted, Sound };

    // headerLength: the bytes held before the header is judged.
    CommProtocolLengthPrefixed(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                               std::string const& name, bool verbose, unsigned int headerLength);

    // Judges the header at the start of bytes (held of them, at least the
    // header length). Sound sets length to the whole message's length,
    // header included; Incomplete waits for more bytes.
    virtual HeaderCheck CheckHeader(unsigned char const* bytes, unsigned int held,
                                    unsigned long long& length) const = 0;
    // Marks a message in the freshly reset hints before it is forwarded.
    // Default: nothing.
    virtual void SetReceiveHints(unsigned char const* message, unsigned int length,
                                 MessageHintsReceive& hints) const;

private:
    void FrameBuffered();
    void DiscardUnbuffered(unsigned int count);

    unsigned int m_HeaderLength;
    // Bytes of an oversized message still to skip.
    unsigned long long m_Skip = 0;
    bool m_bLostStep = false;
    bool m_bRefused = false;
};
