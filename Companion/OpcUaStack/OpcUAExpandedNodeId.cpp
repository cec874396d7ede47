/*
 * Reads and writes a node id whose first byte also carries two flags, then the namespace URI and
 * the server index that the flags announce, in that order.
 */
#include "OpcUAExpandedNodeId.h"

#include "OpcUAEncoding.h"

namespace {

constexpr uint8_t FlagNamespaceUri = 0x80;
constexpr uint8_t FlagServerIndex = 0x40;

} // namespace

void OpcUAExpandedNodeId::LoadUAItem(CBinaryInput& in)
{
    uint8_t encodingByte = 0;
    in >> encodingByte;
    // Decoding into a fresh object leaves absent parts at their defaults, and a failed load does
    // not change this one.
    OpcUAExpandedNodeId id;
    id.m_NodeId.LoadUAItem(in, encodingByte);
    if (encodingByte & FlagNamespaceUri)
        id.m_NamespaceUri.LoadUAItem(in);
    if (encodingByte & FlagServerIndex)
        in >> id.m_ServerIndex;
    *this = std::move(id);
}

void OpcUAExpandedNodeId::SaveUAItem(CBinaryOutput& out) const
{
    // The flags go into the node id's encoding byte, so they are worked out before anything is
    // written: a null URI with server index 3 gives 0x40.
    uint8_t const flags = (!m_NamespaceUri.IsNull() ? FlagNamespaceUri : 0) | (m_ServerIndex != 0 ? FlagServerIndex : 0);
    m_NodeId.SaveUAItem(out, flags);
    if (!m_NamespaceUri.IsNull())
        m_NamespaceUri.SaveUAItem(out);
    if (m_ServerIndex != 0)
        out << m_ServerIndex;
}

void OpcUAExpandedNodeId::PrintUAItem(CTextOutput& out) const
{
    if (m_ServerIndex != 0)
        out.Print("svr=%u;", m_ServerIndex);
    if (!m_NamespaceUri.IsNull()) {
        out.Print("nsu=");
        out.WriteString(m_NamespaceUri.GetString());
        out.Print(";");
    }
    m_NodeId.PrintNodeId(out);
}
