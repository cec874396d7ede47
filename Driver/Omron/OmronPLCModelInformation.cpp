/*
 * Decodes two kinds of identification reply into one fixed-size record and turns that record into
 * text. Texts are stored at full width without a terminator, each with a trimmed length beside it,
 * except the FINS version, which ends in a zero. The two replies fill separate fields and set
 * separate flags, and GetModelName uses the flags to choose its source. Neither extractor clears
 * what the other stored, so a record used again for another PLC needs Reset first.
 */
#include "OmronPLCModelInformation.h"

#include "IORxFrame.h"
#include "OutputLog.h"

#include <algorithm>
#include <cstring>

namespace {

// Characters of a fixed-size text without the trailing blanks and zeros.
unsigned int TrimmedLength(char const* text, unsigned int length)
{
    // Testing length first keeps an all-blank text from indexing below 0. Blanks inside the text
    // stay: "AB C" followed by two blanks and a zero goes from 7 to 4.
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0'))
        --length;
    return length;
}

// count bytes from the hex digit pairs at offset.
void DecodeHexPairs(IORxFrame const& frame, unsigned int offset, unsigned int count, char* out)
{
    // Byte i takes two characters: with offset 10, byte 3 comes from characters 16 and 17.
    for (unsigned int i = 0; i < count; ++i)
        out[i] = static_cast<char>(frame.GetTwoHexDigits(offset + 2 * i));
}

char const* HostLinkModelName(uint8_t code)
{
    switch (code) {
    case 1:
        return "C250";
    case 2:
        return "C500";
    case 3:
        return "C120/C50";
    case 9:
        return "C250F";
    case 11:
        return "C120F";
    case 14:
        return "C2000";
    case 16:
        return "C1000H";
    case 17:
        return "C2000H/CQM1/CPM1/CPM2";
    case 18:
        return "C20H/C28H/C40H/C200H";
    // Code 0, which Reset leaves behind, also lands here.
    default:
        return "Unknown Model";
    }
}

} // namespace

void COmronPLCModelInformation::Reset()
{
    // All members are integers, flags or char arrays, so zero bytes are a valid empty state. A
    // std::string member or a virtual method would be destroyed by this.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void COmronPLCModelInformation::ExtractModelInformationFromFINS0501Reply(IORxFrame const& data)
{
    // Everything is read before anything is kept: a short reply changes
    // nothing.
    char name[FINSModelNameSize];
    data.GetBytes(0, FINSModelNameSize, reinterpret_cast<unsigned char*>(name));
    // The extra zeroed byte terminates even a version of 20 non-zero characters; GetFINSVersion
    // has no length and relies on it.
    char version[FINSVersionSize + 1] = {};
    for (unsigned int i = 0; i < FINSVersionSize; ++i) {
        char const c = static_cast<char>(data.GetUint8(20 + i));
        if (c == '\0')
            break;
        version[i] = c;
    }
    uint8_t const dip = data.GetUint8(40);
    uint8_t const emBank = data.GetUint8(41);
    // The last read covers bytes 83 and 84, so a reply needs at least 85 bytes.
    uint16_t const programArea = data.GetUint16BE(80);
    uint8_t const iom = data.GetUint8(82);
    uint16_t const dmWords = data.GetUint16BE(83);

    m_bSupportsFINS = true;
    std::memcpy(m_FINSModelName, name, sizeof name);
    m_FINSModelNameLength = static_cast<uint16_t>(TrimmedLength(name, FINSModelNameSize));
    std::memcpy(m_FINSVersion, version, sizeof version);
    m_DIPSwitchData = dip;
    m_LargestEMBankNumber = emBank;
    m_ProgramAreaSize = programArea;
    m_IOMSize = iom;
    m_NumberOfDMWords = dmWords;
}

void COmronPLCModelInformation::ExtractModelInformationFromMBCommand2DReply(IORxFrame const& reply)
{
    if (reply.GetLength() <= 10)
        return;
    // These digits are characters 9 and 10, hence the length test above.
    if (reply.GetTwoHexDigits(9) < 30) {
        static char const OldModel[] = "C20H/C28H/C40H";
        std::memcpy(m_ModelName, OldModel, sizeof OldModel - 1);
        m_ModelNameLength = sizeof OldModel - 1;
        m_DateAndVersionLength = 0;
        m_bHasModelName = true;
        return;
    }
    // The low 7 bits set where the data starts. Digits "82" give (2 + 3) * 2 = 10: the number is
    // at 10 to 13, the name at 14 to 45 and the date at 46 to 69.
    unsigned int const o = ((reply.GetTwoHexDigits(7) & 0x7Fu) + 3u) * 2u;
    uint16_t const number = reply.GetFourHexDigits(o);
    char name[16];
    DecodeHexPairs(reply, o + 4, sizeof name, name);
    char date[DateAndVersionSize];
    DecodeHexPairs(reply, o + 36, sizeof date, date);

    m_ModelNumber = number;
    std::memcpy(m_ModelName, name, sizeof name);
    // A blank name gives length 0 although m_bHasModelName becomes true; GetModelName then falls
    // back to the Host Link code.
    m_ModelNameLength = TrimmedLength(name, sizeof name);
    std::memcpy(m_DateAndVersion, date, sizeof date);
    m_DateAndVersionLength = TrimmedLength(date, sizeof date);
    m_bHasModelName = true;
}

std::string COmronPLCModelInformation::GetModelName() const
{
    if (m_bSupportsFINS)
        return GetFINSModelName();
    if (m_bHasModelName && m_ModelNameLength > 0)
        return GetMBModelName();
    return HostLinkModelName(m_HostLinkModelCode);
}

void COmronPLCModelInformation::PrintToOutputLog(COutputLog& log) const
{
    log.Print("Omron Model Information:");
    log.Print("\tHostLinkModelCode = %d", static_cast<int>(m_HostLinkModelCode));
    if (m_bHasModelName) {
        log.Print("\tModelName = '%s'", GetMBModelName().c_str());
        log.Print("\tDateAndVersion = '%s'", GetDateAndVersion().c_str());
    }
    log.Print("\tSupports FINS = %s", m_bSupportsFINS ? "True" : "False");
    if (m_bSupportsFINS) {
        log.Print("\tDIPSwitchData 0x%02X", static_cast<unsigned int>(m_DIPSwitchData));
        log.Print("\tLargestEMBankNumber %d", static_cast<int>(m_LargestEMBankNumber));
        log.Print("\tProgramAreaSize %d", static_cast<int>(m_ProgramAreaSize));
        log.Print("\tIOMSize %d", static_cast<int>(m_IOMSize));
        log.Print("\tNoOfDMWords %d", static_cast<int>(m_NumberOfDMWords));
    }
    // This is the preferred name, which can differ from the "MB" name printed above once FINS data
    // is present.
    log.Print("ModelName = %s", GetModelName().c_str());
}
