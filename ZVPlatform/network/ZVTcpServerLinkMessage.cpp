/*
 * Base behaviour of link messages, which hold just the target id.
 */
#include "ZVTcpServerLinkMessage.h"

CZVTcpServerLinkMessage::CZVTcpServerLinkMessage(unsigned int linkId) : m_nLinkId(linkId) {}

CZVTcpServerLinkMessage::~CZVTcpServerLinkMessage() = default;

CZVTcpServerLinkMessage* CZVTcpServerLinkMessage::CloneMessage() const
{
    // A copy made here would lose the subclass's payload.
    return nullptr;
}
