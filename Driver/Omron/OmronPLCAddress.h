#pragma once

// Where and how a transaction reaches a PLC: the way the request is carried,
// the Host Link unit and the FINS header fields. The device builds one per
// transaction; the transaction keeps a copy.
#include "OmronFINSEndPoint.h"

#include <cstdint>

class DataAddressRegs;
class IOTxFrame;
struct OmronMemoryArea;

enum OmronProtocolKind : uint8_t {
    OmronHostLink = 0,       // Host Link (C-mode) command
    OmronFINSInHostLink = 1, // FINS command inside a Host Link frame
    OmronFINSUdp = 2,
    OmronFINSTcp = 3,
};

struct COmronPLCAddress {
    uint8_t m_ProtocolKind = OmronHostLink;
    uint8_t m_HostLinkUnit = 0;
    // The full FINS header with network and node numbers (bridge mode).
    bool m_bNetworkHeader = false;
    OmronFINSEndPoint m_Destination;
    OmronFINSEndPoint m_Source;
    uint8_t m_ServiceId = 0;

    bool IsFINS() const { return m_ProtocolKind != OmronHostLink; }

    // The unit as two decimal digits.
    void AddHostLinkAddress(IOTxFrame& frame) const;
    // The full header ICF 0x80, RSV 0, GCT 7, DNA, DA1, DA2, SNA, SA1, SA2,
    // SID (10 bytes), or the short Host Link form ICF 0, DA2, SA2, SID.
    void AddFINSAddress(IOTxFrame& frame) const;

    enum Access : uint8_t { AccessRead, AccessWriteWords, AccessWriteBit };
    // Whether the carrying kind can reach this memory area that way: FINS
    // needs an area code (an EM bank above 24 has none, only the word areas
    // have bit codes); Host Link needs an area letter. Timer and counter
    // flags are read only, one item per flag. A refused address builds no
    // request.
    static bool CanAccessArea(uint8_t protocolKind, DataAddressRegs const& address, Access access);
    static bool CanAccessArea(uint8_t protocolKind, OmronMemoryArea const& area, Access access);
};
