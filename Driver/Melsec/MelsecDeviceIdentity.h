#pragma once

// What is known about a connected MELSEC CPU, derived from its replies to the
// identification commands (PC, PU, D8001/D8002 reads, the 1E model-code read
// and the QnA read-CPU-model command) with the table of model codes.
#include <cstdint>
#include <string>

class IORxFrame;

// One row of the model table: the CPU code, the PU text that tells rows of
// the same code apart (null: none), the model name, the address scheme and
// whether the CPU takes the extended 1C commands "QR"/"QW".
struct MelsecDeviceCode {
    uint8_t m_Code;
    char const* m_PUText;
    char const* m_ModelName;
    uint32_t m_AddressScheme;
    bool m_SupportsQRJ;
};

class CMelsecDeviceIdentity {
public:
    static constexpr uint32_t SchemeFX = 0;
    static constexpr uint32_t SchemeA = 1;
    static constexpr uint32_t SchemeQnA = 7;

    // Model name "Unknown", scheme QnA/Q.
    CMelsecDeviceIdentity() = default;

    // Code 0, both texts empty, nothing received, scheme QnA/Q.
    void ResetIdentity();

    void ProcessTTCommandReply() { m_bGotTT = true; }
    // The code as 2 hex at the start.
    void ProcessPCCommandReply(IORxFrame const& data);
    // The code as 2 hex, then the 5-character model text.
    void ProcessPUCommandReply(IORxFrame const& data);
    // D8001 (model and firmware) and D8002, 4 hex each.
    void ProcessWRD8001CommandReply(IORxFrame const& data);
    void Process1EReadModelCodeReply(IORxFrame const& data);
    // 16 characters of model name (trailing blanks removed), then the code
    // (4 hex, or u16 LE in binary); the CPU takes QnA commands.
    void Process3C3EReadCPUModelCommandReply(IORxFrame const& data, bool ascii);
    // 0x50: an A-series module that does not take 3E; 0xC059, 0x7F22: a QnA
    // CPU that does not name itself.
    void Process3C3EReadCPUModelCommandReplyError(unsigned int errorCode);

    // Applies the first row of the code. With requireUnique, false (nothing
    // applied) when a second row has the same code; without it, the names of
    // every row of the code are joined by "/". A code in no row changes
    // nothing and gives true.
    bool IdentifyCPUModelByACompatibleModelCode(bool requireUnique);
    // Applies the row of the code whose PU text is the one received.
    void IdentifyCPUModelByPUCommandResponse();
    void SetFromMelsecDeviceCode(MelsecDeviceCode const& row);

    // The model name and, once D8001 was read, " F/W v<major>.<minor>";
    // false when that is empty.
    bool GetModelAndFirmwareVersion(std::string& text) const;

    std::string const& GetModelName() const { return m_ModelName; }
    std::string const& GetModelNameFromPLC() const { return m_ModelNameFromPLC; }
    uint16_t GetDeviceCode() const { return m_DeviceCode; }
    uint32_t GetAddressSchemeType() const { return m_AddressScheme; }
    bool SupportsQnACompatible3Cor3ECommands() const { return m_bQnACompatible; }
    bool SupportsQRJCommand() const { return m_bSupportsQRJ; }
    bool IsKnown() const { return m_bKnown; }
    uint32_t GetFXModelCode() const { return m_FXModelCode; }
    uint32_t GetFXFirmwareMajorVersion() const { return m_FXFirmwareMajor; }
    uint32_t GetFXFirmwareMinorVersion() const { return m_FXFirmwareMinor; }
    uint16_t GetFXD8002() const { return m_FXD8002; }
    bool GotPC() const { return m_bGotPC; }
    bool GotTT() const { return m_bGotTT; }
    bool GotWR() const { return m_bGotWR; }

private:
    uint16_t m_DeviceCode = 0;
    std::string m_ModelNameFromPLC;
    bool m_bGotPC = false;
    bool m_bGotTT = false;
    bool m_bGotWR = false;
    uint32_t m_FXModelCode = 0;
    uint32_t m_FXFirmwareMajor = 0;
    uint32_t m_FXFirmwareMinor = 0;
    uint16_t m_FXD8002 = 0;
    bool m_bKnown = false;
    uint32_t m_AddressScheme = SchemeQnA;
    bool m_bQnACompatible = false;
    bool m_bSupportsQRJ = false;
    std::string m_ModelName = "Unknown";
};
