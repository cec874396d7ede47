#pragma once

// A message from any thread to one link of a TCP server, addressed by link id.
// Subclasses carry the payload. The poster owns a message until
// CZVTcpServer::PostLinkMessage accepts it; the link's worker owns it while it
// is queued; the link's OnLinkMessage owns it (and deletes it) once called.
// A message that cannot be delivered is deleted by the server.
#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVTcpServerLinkMessage {
public:
    explicit CZVTcpServerLinkMessage(unsigned int linkId);
    virtual ~CZVTcpServerLinkMessage();

    // A copy for CZVTcpServer::BroadcastLinkMessage; the base returns null, so
    // only message types that override it may be broadcast.
    virtual CZVTcpServerLinkMessage* CloneMessage() const;

    unsigned int GetLinkId() const { return m_nLinkId; }
    void SetId(unsigned int linkId) { m_nLinkId = linkId; }

protected:
    CZVTcpServerLinkMessage(CZVTcpServerLinkMessage const&) = default;
    CZVTcpServerLinkMessage& operator=(CZVTcpServerLinkMessage const&) = default;

private:
    unsigned int m_nLinkId;
};
