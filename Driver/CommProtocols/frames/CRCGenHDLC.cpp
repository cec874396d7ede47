/*
 * Updates the frame check sequence with one lookup per byte in a table built at compile time.
 */
#include "CRCGenHDLC.h"

#include "detail/Crc16TableDetail.h"

namespace {

constexpr auto g_HdlcTable = zv_detail::MakeReflectedCrc16Table(0x8408);
// Entry 128 is the reflected polynomial itself.
static_assert(g_HdlcTable[1] == 0x1189 && g_HdlcTable[128] == 0x8408);

} // namespace

void CRCGenHDLC::AddByte(unsigned char byte)
{
    m_Crc = static_cast<unsigned short>(g_HdlcTable[(m_Crc ^ byte) & 0xFF] ^ (m_Crc >> 8));
}

unsigned short const* CRCGenHDLC::GetTable()
{
    return g_HdlcTable.data();
}
