#pragma once

// The ASCII control characters the serial link protocols frame with. One
// definition, brought into each protocol's detail namespace, so that sources
// using two of those namespaces see the same constants.
namespace AsciiControlCharacters {

constexpr unsigned char SOH = 0x01;
constexpr unsigned char STX = 0x02;
constexpr unsigned char ETX = 0x03;
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ENQ = 0x05;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char DLE = 0x10;
constexpr unsigned char NAK = 0x15;

} // namespace AsciiControlCharacters
