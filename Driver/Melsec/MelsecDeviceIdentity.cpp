/*
 * Collects what a MELSEC CPU answers to identification commands and turns it into a model name, an
 * address scheme and the commands it supports. The reply methods store raw values such as the code
 * and the model text; the Identify methods then look these up in ModelTable, so they must run
 * after the reply that supplies them. The 3C/3E replies bypass the table and set the name and QnA
 * support directly. A reply too short to hold a code leaves the old one in place, so ResetIdentity
 * belongs before work on another PLC.
 */
#include "MelsecDeviceIdentity.h"

#include "IORxFrame.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr uint32_t FX = CMelsecDeviceIdentity::SchemeFX;
constexpr uint32_t A = CMelsecDeviceIdentity::SchemeA;
constexpr uint32_t QnA = CMelsecDeviceIdentity::SchemeQnA;

// Searched in this order.
constexpr MelsecDeviceCode ModelTable[] = {
    {0x82, "A2U  ", "A2U(S)CPU", A, false},     {0x83, "A2US1", "A2ASCPU-S1", A, false},
    {0x84, "A3U  ", "A3UCPU", A, false},        {0x85, "A4U  ", "A4UCPU", A, false},
    {0x8D, nullptr, "FX,FX2C", FX, false},      {0x8E, nullptr, "FX0N", FX, false},
    {0x92, "A2A  ", "A2ACPU", A, false},        {0x93, "A2AS1", "A2ACPU-S1", A, false},
    {0x93, nullptr, "Q2ACPU(-S1)", QnA, false}, {0x94, "A3A  ", "A3ACPU", A, false},
    {0x98, "A1S  ", "A1S(J)CPU", A, false},     {0x98, "A0J2H", "A0J2HCPU", A, false},
    {0x9A, "A2C  ", "A2CCPU", A, false},        {0x9A, "A52G ", "A52GCPU", A, false},
    {0x9D, nullptr, "FX2N(C)", FX, false},      {0x9E, nullptr, "FX1N", FX, false},
    {0xA1, "     ", "A1(N)CPU", A, false},      {0xA2, "A2   ", "A2CPU(-S1)", A, false},
    {0xA2, "     ", "A2SCPU(-S1)", A, false},   {0xA3, "A2SH1", "A2SHCPU(-S1)", A, false},
    {0xA3, "A3   ", "A3CPU", A, false},         {0xA3, "     ", "A3NCPU", A, false},
    {0xA3, "A1SH ", "A1SHCPU", A, false},       {0xA3, "A2SH ", "A1SJHCPU", A, false},
    {0xA4, "A3H  ", "A3HCPU", A, false},        {0xA4, "A3M  ", "A3MCPU", A, false},
    {0xF2, nullptr, "FX1S", FX, false},         {0xF3, nullptr, "FX3U(C)", FX, true},
    {0xF4, nullptr, "FX3G", FX, true},          {0xF5, nullptr, "FX3S", FX, true},
};

// Gives an empty string, not a shortened one, when the data ends before offset + count.
std::string AsciiAt(IORxFrame const& data, unsigned int offset, unsigned int count)
{
    std::string text;
    if (data.GetLength() >= offset + count)
        data.GetAsciiString(offset, count, text);
    return text;
}

} // namespace

void CMelsecDeviceIdentity::ResetIdentity()
{
    *this = CMelsecDeviceIdentity();
    // A new object is named "Unknown"; after a reset the name is empty, which makes
    // GetModelAndFirmwareVersion return false until a model is found.
    m_ModelName.clear();
}

void CMelsecDeviceIdentity::ProcessPCCommandReply(IORxFrame const& data)
{
    // Set even when the reply is too short for a code: it records that the command was answered.
    m_bGotPC = true;
    if (data.GetLength() >= 2)
        m_DeviceCode = data.GetTwoHexDigits(0);
}

void CMelsecDeviceIdentity::ProcessPUCommandReply(IORxFrame const& data)
{
    if (data.GetLength() >= 2)
        m_DeviceCode = data.GetTwoHexDigits(0);
    // Trailing blanks are kept, because the PU texts in ModelTable are padded to five characters
    // and compared whole. A reply under 7 characters leaves this text empty.
    m_ModelNameFromPLC = AsciiAt(data, 2, 5);
}

void CMelsecDeviceIdentity::ProcessWRD8001CommandReply(IORxFrame const& data)
{
    // Both registers are needed, 4 digits each; a shorter reply changes nothing and m_bGotWR stays
    // as it was.
    if (data.GetLength() < 8)
        return;
    // The decimal digits of D8001 hold model and version: 5F00 hex is 24320, giving model code 24,
    // major 3 and minor 20.
    unsigned int const value = data.GetFourHexDigits(0);
    m_FXModelCode = value / 1000;
    m_FXFirmwareMajor = (value / 100) % 10;
    m_FXFirmwareMinor = value % 100;
    m_FXD8002 = data.GetFourHexDigits(4);
    m_bGotWR = true;
}

void CMelsecDeviceIdentity::Process1EReadModelCodeReply(IORxFrame const& data)
{
    if (data.GetLength() >= 1)
        m_DeviceCode = data.GetUint8(0);
}

void CMelsecDeviceIdentity::Process3C3EReadCPUModelCommandReply(IORxFrame const& data, bool ascii)
{
    // Takes at most 16 characters, so a shorter reply still yields the name it has.
    std::string name = AsciiAt(data, 0, data.GetLength() < 16 ? data.GetLength() : 16);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    m_ModelNameFromPLC = name;
    m_ModelName = name;
    // The code follows the 16 name characters: 4 hex digits need 20 characters in ASCII, 2 bytes
    // need 18 in binary.
    if (ascii && data.GetLength() >= 20)
        m_DeviceCode = data.GetFourHexDigits(16);
    else if (!ascii && data.GetLength() >= 18)
        m_DeviceCode = data.GetUint16LE(16);
    m_bKnown = true;
    m_bQnACompatible = true;
    m_bSupportsQRJ = true;
}

void CMelsecDeviceIdentity::Process3C3EReadCPUModelCommandReplyError(unsigned int errorCode)
{
    // Errors other than these three say nothing about the model and leave the identity unchanged.
    if (errorCode == 0x50) {
        m_ModelName = "A Series";
        m_bKnown = true;
        m_bQnACompatible = false;
    } else if (errorCode == 0xC059 || errorCode == 0x7F22) {
        m_ModelName = "QnA";
        m_bKnown = true;
        m_bQnACompatible = true;
    }
}

bool CMelsecDeviceIdentity::IdentifyCPUModelByACompatibleModelCode(bool requireUnique)
{
    // Rows of one code must stand next to each other in ModelTable, since only the rows right
    // after the first match are examined.
    auto const* row = std::begin(ModelTable);
    while (row != std::end(ModelTable) && row->m_Code != m_DeviceCode)
        ++row;
    // True here means "not ambiguous", not "found"; IsKnown() tells whether a row was ever
    // applied.
    if (row == std::end(ModelTable))
        return true;
    auto const* next = row + 1;
    bool const shared = next != std::end(ModelTable) && next->m_Code == m_DeviceCode;
    if (requireUnique && shared)
        return false;
    // Scheme and QR/QW support come from the first row alone; later rows add just their names.
    // Code 0x98 gives "A1S(J)CPU/A0J2HCPU".
    SetFromMelsecDeviceCode(*row);
    for (; next != std::end(ModelTable) && next->m_Code == m_DeviceCode; ++next)
        m_ModelName += std::string("/") + next->m_ModelName;
    return true;
}

void CMelsecDeviceIdentity::IdentifyCPUModelByPUCommandResponse()
{
    // The null test must come before the comparison, as a std::string may not be compared with a
    // null pointer. Code 0xA3 with "A3   " selects A3CPU; without a matching row nothing changes.
    for (MelsecDeviceCode const& row : ModelTable)
        if (row.m_Code == m_DeviceCode && row.m_PUText != nullptr && m_ModelNameFromPLC == row.m_PUText) {
            SetFromMelsecDeviceCode(row);
            return;
        }
}

void CMelsecDeviceIdentity::SetFromMelsecDeviceCode(MelsecDeviceCode const& row)
{
    // m_bQnACompatible is left alone: it is set by the 3C/3E reply methods, not by the table.
    m_ModelName = row.m_ModelName;
    m_bKnown = true;
    m_AddressScheme = row.m_AddressScheme;
    m_bSupportsQRJ = row.m_SupportsQRJ;
}

bool CMelsecDeviceIdentity::GetModelAndFirmwareVersion(std::string& text) const
{
    text = m_ModelName;
    if (m_bGotWR) {
        char version[40];
        std::snprintf(version, sizeof version, " F/W v%d.%d", static_cast<int>(m_FXFirmwareMajor),
                      static_cast<int>(m_FXFirmwareMinor));
        text += version;
    }
    return !text.empty();
}
