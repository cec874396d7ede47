#pragma once

// Opens an SMTP session: waits for the server's greeting (when asked to),
// sends EHLO and reads the extensions the server offers, then, when the
// server offers STARTTLS and the connector may use it on a link not yet
// encrypted, sends STARTTLS. The connector runs the TLS handshake and the
// second EHLO (mode without the greeting bit) itself.
#include "ChannelTrans.h"
#include "SMTPServerReplyEx.h"

#include <cstdint>

class MsgServicesTransSMTPConnect : public CChannelTrans {
public:
    // Bits of the mode.
    static constexpr int ModeWaitForGreeting = 0x1;
    static constexpr int ModeStartTLSAllowed = 0x2;
    static constexpr int ModeTLSStarted = 0x4;

    // Bits of the authentication methods the server offers.
    static constexpr uint32_t AuthPlain = 0x1;
    static constexpr uint32_t AuthCramMD5 = 0x2;

    static constexpr char const* EHLOName = "VelmarckSCADA";

    enum Step : unsigned int { StepGreeting = 0, StepEHLO = 1, StepSTARTTLS = 2, StepDone = 3 };

    MsgServicesTransSMTPConnect(TransactionHost& host, TagIdentification const& tag, int mode);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    // The methods the server offered in its AUTH extension.
    uint32_t GetAuthentication() const { return m_AuthMethods; }
    // True once the server accepted STARTTLS: the connector starts TLS.
    bool TLSModeRequired() const { return m_bStartTLSAccepted; }

    Step GetStep() const { return m_Step; }
    uint32_t GetMaximumSize() const { return m_MaximumSize; }
    bool SupportsEnhancedStatusCodes() const { return m_bEnhancedStatusCodes; }
    bool SupportsPipelining() const { return m_bPipelining; }
    bool SupportsStartTLS() const { return m_bStartTLS; }
    bool Supports8BitMime() const { return m_b8BitMime; }

private:
    bool ProcessGreeting(IORxFrame const& frame, unsigned int& consumed);
    bool ProcessEHLO(IORxFrame const& frame, unsigned int& consumed);
    bool ProcessSTARTTLS(IORxFrame const& frame, unsigned int& consumed);
    // One EHLO line's text after its code.
    void ParseExtension(char const* text);

    int m_Mode;
    Step m_Step;
    SMTPServerReplyEx m_GreetingReply;
    SMTPServerReplyEx m_EHLOReply;
    SMTPServerReplyEx m_STARTTLSReply;
    uint32_t m_AuthMethods = 0;
    uint32_t m_MaximumSize = 0;
    bool m_bEnhancedStatusCodes = false;
    bool m_bPipelining = false;
    bool m_bStartTLS = false;
    bool m_b8BitMime = false;
    bool m_bStartTLSAccepted = false;
};
