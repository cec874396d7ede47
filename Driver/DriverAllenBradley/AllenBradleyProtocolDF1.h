#pragma once

// The DF1 side of a PCCC transaction: the application header (destination
// and source station) in front of the PCCC packet. The DF1 framing around it
// is the link protocol's.
#include "AllenBradleyProtocolParameters.h"

class IOTxFrameBuffer;

class AllenBradleyProtocolDF1 {
public:
    // Destination and source station.
    static constexpr unsigned int DF1HeaderSize = 2;

    explicit AllenBradleyProtocolDF1(AllenBradleyProtocolParameters const& parameters) : m_Parameters(parameters) {}

    AllenBradleyProtocolParameters const& GetParameters() const { return m_Parameters; }

protected:
    void PutDF1Header(IOTxFrameBuffer& frame) const;

    AllenBradleyProtocolParameters m_Parameters;
};
