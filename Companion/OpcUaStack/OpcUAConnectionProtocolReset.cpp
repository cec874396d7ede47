// Starting the client role again on a new connection.
#include "OpcUAConnectionProtocol.h"

#include <algorithm>
#include <iterator>

// Puts the connection back to its state before a Hello: buffers, a half-assembled message, error
// state, token and sequence numbers, keys and handshake flags are all dropped, and the start time
// is read anew from m_Clock. What SetSecurityPolicy stored (the pending policy, the own and the
// partner's certificate) is not touched, so it still applies to the next channel.
void OpcUAConnectionProtocol::ResetConnection()
{
    m_RxBuffer.clear();
    m_Assembly.clear();
    m_AssemblyChunks = 0;
    m_AssemblyRequestId = 0;
    m_TxQueue.clear();
    m_TxSent = 0;
    m_ErrEnd = 0;
    m_ErrSent = false;
    m_RxRefused = false;
    m_WriteMode = false;
    m_Closing = false;
    m_ErrorCode = 0;
    m_ErrorText.clear();
    std::fill(std::begin(m_LastType), std::end(m_LastType), '\0');

    m_ChannelId = 0;
    m_TokenId = 0;
    m_PreviousTokenId = 0;
    m_PreviousTokenValid = false;
    m_TokenLifetimeMs = 0;
    m_TokenIssuedAt = 0;
    m_PreviousTokenLifetimeMs = 0;
    m_PreviousTokenIssuedAt = 0;
    m_TxSequenceNumber = 0;
    m_HaveRxSequence = false;
    m_LastRxSequenceNumber = 0;
    m_RxSequence = SequenceHeader();

    // The channel's keys and nonces are secrets: wiped, not just dropped.
    m_PendingKeys.Wipe();
    m_Keys.Wipe();
    m_PreviousKeys.Wipe();
    std::fill(m_ClientNonce.begin(), m_ClientNonce.end(), '\0');
    m_ClientNonce.clear();
    std::fill(m_RxPlain.begin(), m_RxPlain.end(), '\0');
    m_RxPlain.clear();
    m_Policy = nullptr;
    // Together with the null m_Policy this makes VerifySignatureData return 0, not the 1 of a None
    // channel.
    m_SecurityPolicy = SecurityPolicyNotSet;
    m_PartnerCertificate.clear();

    m_HelloDone = false;
    m_OpenDone = false;
    m_AcknowledgedAt = -1;
    m_StartedAt = m_Clock();
}
