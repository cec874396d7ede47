#pragma once

// Byte vectors written as hex text ("30 80 02 01 05") and back, for the
// ASN.1 and SNMP tests.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace asn1test {

using ASN1Bytes = std::vector<unsigned char>;

// Pairs of hex digits; blanks between them are ignored.
inline ASN1Bytes HexBytes(std::string const& text)
{
    ASN1Bytes bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

inline std::string HexText(ASN1Bytes const& bytes)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(two, sizeof two, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(two);
    }
    return text;
}

inline ASN1Bytes AsciiBytes(std::string const& text)
{
    return ASN1Bytes(text.begin(), text.end());
}

inline ASN1Bytes Concat(std::initializer_list<ASN1Bytes> parts)
{
    ASN1Bytes all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace asn1test
