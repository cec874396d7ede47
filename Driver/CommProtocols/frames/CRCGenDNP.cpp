/*
 * Updates the CRC with one lookup per byte in a table built at compile time.
 */
#include "CRCGenDNP.h"

#include "detail/Crc16TableDetail.h"

namespace {

constexpr auto g_DnpTable = zv_detail::MakeReflectedCrc16Table(0xA6BC);
// Entry 128 is the reflected polynomial itself.
static_assert(g_DnpTable[1] == 0x365E && g_DnpTable[128] == 0xA6BC);

} // namespace

void CRCGenDNP::AddByte(unsigned char byte)
{
    m_Crc = static_cast<unsigned short>(g_DnpTable[(m_Crc ^ byte) & 0xFF] ^ (m_Crc >> 8));
}

unsigned short const* CRCGenDNP::GetTable()
{
    return g_DnpTable.data();
}
