#pragma once

// Helpers shared by the tests of the point, route and network addresses and
// their fuzz target: printed texts and encoded paths as hexadecimal.
#include "CIPRoutePath.h"
#include "DataAddress.h"
#include "IPv4NetworkAddress.h"
#include "TextOutputString.h"

#include <cstdio>
#include <string>

namespace pointaddresstest {

inline std::string Printed(DataAddress const& address)
{
    CTextOutputString out;
    address.PrintAddressUsingDefaultPrecision(out);
    return out.GetString();
}

inline std::string Printed(CIPRoutePath const& path)
{
    CTextOutputString out;
    path.PrintCIPRoutePath(out);
    return out.GetString();
}

inline std::string Printed(IPv4NetworkAddress const& network)
{
    CTextOutputString out;
    network.PrintAddress(out);
    return out.GetString();
}

// "91 05 4D ..." for the bytes.
inline std::string Hex(unsigned char const* bytes, unsigned int count)
{
    std::string text;
    for (unsigned int i = 0; i < count; ++i) {
        char item[8];
        std::snprintf(item, sizeof(item), i == 0 ? "%02X" : " %02X", bytes[i]);
        text += item;
    }
    return text;
}

} // namespace pointaddresstest
