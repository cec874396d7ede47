/*
 * Sums the bytes and negates the low eight bits: 0x01, 0x03 give 0xFC.
 */
#include "CalculateLRC.h"

unsigned char CalculateLRC(unsigned char const* bytes, unsigned int count)
{
    unsigned int sum = 0;
    for (unsigned int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<unsigned char>((0u - (sum & 0xFF)) & 0xFF);
}
