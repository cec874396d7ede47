#pragma once

// What the poll learns of a PLC's model: the Host Link model code ("MM"),
// the model name and version of the "MB" reply, and the FINS controller
// data (05 01). Fixed-size: copied whole between transactions, detectors and
// devices.
#include <cstdint>
#include <string>

class COutputLog;
class IORxFrame;

class COmronPLCModelInformation {
public:
    static constexpr unsigned int ModelNameSize = 20;
    static constexpr unsigned int DateAndVersionSize = 12;
    static constexpr unsigned int FINSModelNameSize = 20;
    static constexpr unsigned int FINSVersionSize = 20;

    COmronPLCModelInformation() { Reset(); }

    void Reset();

    // The data of a 05 01 reply (after the end code). Reads past the reply
    // throw std::out_of_range.
    void ExtractModelInformationFromFINS0501Reply(IORxFrame const& data);
    // A whole Host Link "MB" reply text; 10 characters or fewer change nothing.
    void ExtractModelInformationFromMBCommand2DReply(IORxFrame const& reply);

    void SetHostLinkModelCode(uint8_t code) { m_HostLinkModelCode = code; }
    uint8_t GetHostLinkModelCode() const { return m_HostLinkModelCode; }
    bool SupportsFINS() const { return m_bSupportsFINS; }
    bool HasModelName() const { return m_bHasModelName; }
    uint16_t GetModelNumber() const { return m_ModelNumber; }
    std::string GetMBModelName() const { return std::string(m_ModelName, m_ModelNameLength); }
    std::string GetDateAndVersion() const { return std::string(m_DateAndVersion, m_DateAndVersionLength); }
    std::string GetFINSModelName() const { return std::string(m_FINSModelName, m_FINSModelNameLength); }
    std::string GetFINSVersion() const { return std::string(m_FINSVersion); }
    uint8_t GetDIPSwitchData() const { return m_DIPSwitchData; }
    uint8_t GetLargestEMBankNumber() const { return m_LargestEMBankNumber; }
    uint16_t GetProgramAreaSize() const { return m_ProgramAreaSize; }
    uint8_t GetIOMSize() const { return m_IOMSize; }
    uint16_t GetNumberOfDMWords() const { return m_NumberOfDMWords; }

    // The FINS name, else the "MB" name, else the name of the Host Link
    // model code ("Unknown Model" for codes without one).
    std::string GetModelName() const;
    void PrintToOutputLog(COutputLog& log) const;

private:
    uint8_t m_HostLinkModelCode;
    bool m_bSupportsFINS;
    bool m_bHasModelName;
    uint16_t m_ModelNumber;
    char m_ModelName[ModelNameSize];
    uint32_t m_ModelNameLength;
    char m_DateAndVersion[DateAndVersionSize];
    uint32_t m_DateAndVersionLength;
    char m_FINSModelName[FINSModelNameSize];
    uint16_t m_FINSModelNameLength;
    char m_FINSVersion[FINSVersionSize + 1];
    uint8_t m_DIPSwitchData;
    uint8_t m_LargestEMBankNumber;
    uint16_t m_ProgramAreaSize;
    uint8_t m_IOMSize;
    uint16_t m_NumberOfDMWords;
};
