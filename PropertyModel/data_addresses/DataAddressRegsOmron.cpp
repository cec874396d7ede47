#include "DataAddressRegsOmron.h"

#include "DataAddressRegsSchemes.h"

namespace {

enum OmronType : unsigned char { TypeCIO = 0, TypeEM = 9 };

// The codes of each address type, indexed by type; EM's areas depend on the
// bank (see ExpansionMemoryArea).
struct OmronAreaCodes {
    char m_HostLinkLetter;
    unsigned char m_WordArea;
    unsigned char m_BitArea;
};
constexpr OmronAreaCodes g_AreaCodes[] = {
    {'R', 0xB0, 0x30}, // CIO
    {'L', 0xB1, 0x31}, // LR
    {'H', 0xB2, 0x32}, // HR
    {'D', 0x82, 0x02}, // DM
    {'J', 0xB3, 0x33}, // AR
    {'C', 0x89, 0},    // T
    {'G', 0, 0},       // TS
    {'C', 0x89, 0},    // C
    {'G', 0, 0},       // CS
    {'E', 0, 0},       // EM
};

OmronAreaCodes const* AreaCodes(unsigned char type)
{
    return type < sizeof(g_AreaCodes) / sizeof(g_AreaCodes[0]) ? &g_AreaCodes[type] : nullptr;
}

// The area of an EM bank: base + bank for banks 0-15, highBase + (bank - 16)
// for banks 16-24, else 0.
unsigned char ExpansionMemoryArea(unsigned int bank, unsigned char base, unsigned char highBase)
{
    if (bank <= 15)
        return static_cast<unsigned char>(base + bank);
    if (bank <= 24)
        return static_cast<unsigned char>(highBase + (bank - 16));
    return 0;
}

} // namespace

DataAddressRegsOmron::DataAddressRegsOmron() : DataAddressRegs(&g_OmronAddressScheme, TypeCIO, 0) {}

DataAddressRegsOmron::~DataAddressRegsOmron() = default;

char DataAddressRegsOmron::GetHostLinkReadWriteCommandLetter() const
{
    OmronAreaCodes const* codes = AreaCodes(GetAddressType());
    return codes != nullptr ? codes->m_HostLinkLetter : '?';
}

unsigned char DataAddressRegsOmron::GetFINSReadWriteWordMemoryArea() const
{
    if (GetAddressType() == TypeEM)
        return ExpansionMemoryArea(GetFieldValue(0), 0xA0, 0x60);
    OmronAreaCodes const* codes = AreaCodes(GetAddressType());
    return codes != nullptr ? codes->m_WordArea : 0;
}

unsigned char DataAddressRegsOmron::GetFINSReadWriteBitMemoryArea() const
{
    if (GetAddressType() == TypeEM)
        return ExpansionMemoryArea(GetFieldValue(0), 0x20, 0xE0);
    OmronAreaCodes const* codes = AreaCodes(GetAddressType());
    return codes != nullptr ? codes->m_BitArea : 0;
}

unsigned short DataAddressRegsOmron::GetOmronWordOffset() const
{
    return static_cast<unsigned short>(GetFieldValue(1));
}

unsigned int DataAddressRegsOmron::GetOmronBitNumner() const
{
    return GetFieldValue(2);
}
