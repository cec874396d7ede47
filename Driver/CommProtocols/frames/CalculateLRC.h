#pragma once

// The Modbus ASCII longitudinal redundancy check over the binary message
// (address through data): the two's complement of the 8-bit sum of the
// bytes; 0 for no bytes.
#include "CommProtocolsExport.h"

COMMPROTOCOLS_API unsigned char CalculateLRC(unsigned char const* bytes, unsigned int count);
