#pragma once

// The local and remote TSAPs of a connection, written "01.00 -> 03.02".
#include "SiemensTransferServiceAccessPoint.h"

#include <string>

class PROPERTY_MODEL_API SiemensTransferServiceAccessPointPair {
public:
    SiemensTransferServiceAccessPointPair() = default;

    // The local end.
    SiemensTransferServiceAccessPoint const& GetSource() const { return m_Source; }
    // The remote end.
    SiemensTransferServiceAccessPoint const& GetDestination() const { return m_Destination; }

    // The source values, optional blanks, "->", optional blanks, then the
    // destination up to the end of the text.
    bool ParseTsapPair(std::string const& text);

private:
    SiemensTransferServiceAccessPoint m_Source;
    SiemensTransferServiceAccessPoint m_Destination;
};
