#pragma once

// An IPv4 network in prefix notation ("192.168.1.0/24"), from which a
// driver computes the network's broadcast address.
#include "PropertyModelExport.h"

class CTextOutput;

class PROPERTY_MODEL_API IPv4NetworkAddress {
public:
    IPv4NetworkAddress() = default;

    // The first number of the text in the most significant byte.
    unsigned int GetAddress() const { return m_Address; }
    unsigned int GetPrefixLength() const { return m_PrefixLength; }

    // Four decimal numbers of 0-255 separated by '.', then '/' and a prefix
    // length of 0-32 that ends the text. Replaces the address on success and
    // leaves it unchanged on failure.
    bool ParseAddress(char const* text);
    void PrintAddress(CTextOutput& out) const;
    // The address with every host bit set.
    unsigned int GetBroadcastAddress() const;

private:
    unsigned int m_Address = 0;
    unsigned int m_PrefixLength = 0;
};
