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
    // The second word is the CSP v4 session handle; the others and the two
    // words after them belong to the EtherNet/IP side.
    uint32_t m_Words[3] = {0, 0, 0};
    uint32_t m_EthernetIPWords[2] = {0, 0};
    // This end's DF1 station address.
    uint8_t m_SourceNode = 0;

    uint32_t GetCSPv4Session() const { return m_Words[1]; }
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
