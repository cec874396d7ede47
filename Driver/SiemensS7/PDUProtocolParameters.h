#pragma once

// What every S7 request carries about its transport and PLC: which of the
// three transports frames it, the negotiated maximum PDU length, whether the
// PLC is an S7-200, and the addresses of the MPI and PPI transports. The PLC
// tag fills one (from zero) for each transaction it creates.
#include <cstdint>

// The MPI channel's map of message numbers per connection; kept by the MPI
// adapter channel.
class SiemensS7MPIMessageNumberMap;

struct MPIAppLayerParameters {
    uint8_t m_ExtendedAddress = 0;
    uint8_t m_PLCAddress = 0;
    uint8_t m_SourceConnection = 0;
    uint8_t m_DestinationConnection = 0;
    SiemensS7MPIMessageNumberMap* m_pMessageNumbers = nullptr;
};

struct PPIProtocolParameters {
    uint8_t m_DestinationAddress = 0; // the PLC
    uint8_t m_SourceAddress = 0;      // this host
};

struct PDUProtocolParameters {
    enum Protocol : uint8_t {
        ProtocolMPIAppLayer = 0,
        ProtocolPPI = 1,
        ProtocolISOTCP = 2,
    };

    // The length a PLC tag assumes until negotiation tells it.
    static constexpr uint16_t DefaultMaximumPDULength = 960;

    uint8_t m_Protocol = ProtocolMPIAppLayer;
    uint16_t m_MaximumPDULength = 0;
    bool m_bIsS7200 = false;
    MPIAppLayerParameters m_MPI;
    PPIProtocolParameters m_PPI;
};
