/*
 * Folds each byte into an order-sensitive running check.
 */
#include "GEFanucSNPBlockCheck.h"

void GEFanucSNPBlockCheck::AddByte(unsigned char byte)
{
    unsigned int const v = static_cast<unsigned int>(m_Bcc ^ byte);
    // A fresh check fed 0x81 gives 0x102 | 1, masked to 0x03.
    m_Bcc = static_cast<unsigned char>((v << 1 | v >> 7) & 0xFF);
}
