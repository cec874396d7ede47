/*
 * Reads and prints an IPv4 network in prefix notation and derives its broadcast address.
 * ParseAddress collects the numbers in local variables and stores them only once the whole text
 * has passed.
 */
#include "IPv4NetworkAddress.h"

#include "AddressNumberText.h"
#include "TextOutput.h"

namespace {

// Leading blanks, then at least one decimal digit; false above limit.
bool ReadNumber(char const*& p, unsigned int limit, unsigned int& value)
{
    p = addressnumbertext::SkipBlanks(p);
    char const* const start = p;
    return addressnumbertext::ReadDecimalUpTo(p, limit, value) && p != start;
}

} // namespace

bool IPv4NetworkAddress::ParseAddress(char const* text)
{
    char const* p = text;
    unsigned int address = 0;
    for (int part = 0; part < 4; ++part) {
        unsigned int value = 0;
        // The separator is consumed only after a number was read; the fourth number must be
        // followed by '/'.
        if (!ReadNumber(p, 255, value) || *p++ != (part < 3 ? '.' : '/'))
            return false;
        address = (address << 8) | value;
    }
    unsigned int prefix = 0;
    if (!ReadNumber(p, 32, prefix) || *p != '\0')
        return false;
    m_Address = address;
    m_PrefixLength = prefix;
    return true;
}

void IPv4NetworkAddress::PrintAddress(CTextOutput& out) const
{
    out.Print("%u.%u.%u.%u/%u", m_Address >> 24, (m_Address >> 16) & 0xFF, (m_Address >> 8) & 0xFF,
              m_Address & 0xFF, m_PrefixLength);
}

unsigned int IPv4NetworkAddress::GetBroadcastAddress() const
{
    if (m_PrefixLength >= 32)
        return m_Address;
    return m_Address | static_cast<unsigned int>((1ull << (32 - m_PrefixLength)) - 1);
}
