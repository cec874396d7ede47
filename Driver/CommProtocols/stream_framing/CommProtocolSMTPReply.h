#pragma once

// Collects the bytes an SMTP server sends until one whole reply (all its
// lines) is held and hands each reply to the handler; commands go out
// unchanged. Every complete reply of a chunk is forwarded in that call
// (pipelined commands get their replies together). A malformed reply (a
// line of more than 512 characters, or a CR not followed by LF) is
// discarded, with a report, through the LF that ends the offending line, so
// that the tail of a long line is never read as a reply.
#include "CommProtocol.h"
#include "CommProtocolsExport.h"

class COMMPROTOCOLS_API CommProtocolSMTPReply : public CommProtocol {
public:
    CommProtocolSMTPReply(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                          bool verbose);

    // False when bytes were refused (overflow) or a malformed reply was
    // discarded in this call.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Discards what is held, with a report.
    void IOLinkFailed() override;

private:
    void FrameBuffered();

    // A malformed line's end has not arrived yet: bytes go up to its LF.
    bool m_bDiscardingLine = false;
    bool m_bRefused = false;
};
