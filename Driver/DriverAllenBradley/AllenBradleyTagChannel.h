#pragma once

// What every Allen-Bradley channel shares: the kit's active channel, the
// transaction sequence number (TNS) that every PCCC request carries, the
// parameters it gives the transactions of its devices, and the station list
// of a polled link (devices add their node when they attach).
#include "BaseTagChannel.h"

#include <cstdint>

class MetadataTagType;

// Tag types of the channels (built on first use): the abstract base, and
// the TCP channel whose run-time class is the EtherNet/IP side's (its
// factory makes no tag until then).
MetadataTagType& MetadataAllenBradleyChannel();
MetadataTagType& MetadataAllenBradleyChannelTCP();

// The sequence number of PCCC requests on one channel; only the channel's
// task takes numbers.
class CAllenBradleyTNS {
public:
    // The next number: 1 first, 0xFFFF wraps to 0.
    uint16_t GetNextTNS() { return ++m_TNS; }

private:
    uint16_t m_TNS = 0;
};

// How a channel's transactions reach their PLC.
enum AllenBradleyLinkKind : uint32_t {
    ABLinkDF1FullDuplex = 0,
    ABLinkDF1HalfDuplex = 1,
    ABLinkCSPv4 = 2,
    ABLinkEthernetIP = 3,
};

struct AllenBradleyChannelParameters {
    uint32_t m_LinkKind = 0;
    // Attempts given to every transaction made for the channel.
    uint32_t m_Tries = 0;
    // The peer's IPv4 address (most significant byte first when printed),
    // the CSP v4 session id and the EtherNet/IP session handle.
    uint32_t m_Words[3] = {0, 0, 0};
    // The EtherNet/IP sender context, low word first.
    uint32_t m_EthernetIPWords[2] = {0, 0};
    // This end's DF1 station address.
    uint8_t m_SourceNode = 0;

    uint32_t GetPeerIPv4Address() const { return m_Words[0]; }
    uint32_t GetCSPv4Session() const { return m_Words[1]; }
    uint32_t GetEIPSessionHandle() const { return m_Words[2]; }
    uint64_t GetEIPSenderContext() const
    {
        return static_cast<uint64_t>(m_EthernetIPWords[1]) << 32 | m_EthernetIPWords[0];
    }
    void SetEIPSenderContext(uint64_t context)
    {
        m_EthernetIPWords[0] = static_cast<uint32_t>(context);
        m_EthernetIPWords[1] = static_cast<uint32_t>(context >> 32);
    }
};

class CAllenBradleyTagChannel : public CBaseTagChannelActive, public CAllenBradleyTNS {
public:
    explicit CAllenBradleyTagChannel(TagCreationContext& context);
    ~CAllenBradleyTagChannel() override;

    virtual void GetChannelProtocolParameters(AllenBradleyChannelParameters& parameters) const = 0;
    // A polled link learns the stations of its devices; these do nothing and
    // every station may be polled.
    virtual void AddSlave(uint8_t node);
    virtual void RemoveSlave(uint8_t node);
    virtual bool CanPollSlave(uint8_t node);
};
