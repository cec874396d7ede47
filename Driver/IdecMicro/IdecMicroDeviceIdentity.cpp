/*
 * Reads the CPU family from the length of a status reply and the type from its content, then maps
 * the pair to a model name. The same type code names different models in the two families, so
 * neither is enough alone.
 */
#include "IdecMicroDeviceIdentity.h"

#include "IdecMicroHex.h"

void CIdecMicroDeviceIdentity::ResetIdentity()
{
    *this = CIdecMicroDeviceIdentity();
}

void CIdecMicroDeviceIdentity::ProcessRSCommandResponse(std::span<uint8_t const> data)
{
    // Done first, so a reply that is too short leaves an unknown CPU, not the previous one.
    ResetIdentity();
    if (data.size() < MinimumDataLength)
        return;
    m_Status = data[0];
    m_Byte1 = data[1];
    m_Byte2 = data[2];
    if (data.size() == 5) {
        m_CPUFamily = CPUFamilyMicro3;
        // The digits "12" give 0x12, which is case 18 below: 16 I/O.
        m_CPUTypeCode = IdecMicroHex::DecodeByte(&data[3]);
    } else if (data.size() == 40) {
        m_CPUFamily = CPUFamilyMicroSmart;
        // One decimal digit: '6' gives 6, a 20 I/O model.
        m_CPUTypeCode = static_cast<uint8_t>(data[3] - '0');
    }
}

char const* CIdecMicroDeviceIdentity::GetCPUModelTypeName() const
{
    if (m_CPUFamily == CPUFamilyMicro3) {
        switch (m_CPUTypeCode) {
        case 1:
        case 17:
            return "Idec Micro3 10 I/O";
        case 2:
        case 10:
        case 18:
            return "Idec Micro3 16 I/O";
        case 4:
        case 20:
            return "Idec Micro3 24 I/O";
        default:
            break;
        }
    } else if (m_CPUFamily == CPUFamilyMicroSmart) {
        switch (m_CPUTypeCode) {
        case 0:
            return "Idec MicroSmart 10 I/O";
        case 1:
            return "Idec MicroSmart 16 I/O";
        case 2:
        case 6:
            return "Idec MicroSmart 20 I/O";
        case 3:
            return "Idec MicroSmart 24 I/O";
        case 4:
            return "Idec MicroSmart 40 I/O";
        default:
            break;
        }
    }
    return "Unknown";
}
