#pragma once

// What a PLC says of itself: its processor type, family, model name, model
// type, series and revision, from a PCCC diagnostic-status reply or a CIP
// identity object reply. The device decides from the model type whether
// the PLC is a data-file PLC or a tag-based one, and which configuration
// file layout it has.
#include <cstdint>
#include <string>

class IORxFrame;

enum AllenBradleyModelType : uint32_t {
    ABModelUnknown = 0,
    ABModelPLC = 1,
    ABModelPLC2 = 2,
    ABModelPLC3 = 3,
    ABModelPLC5 = 5,
    ABModelSLC = 6,
    ABModelMicroLogix1000 = 7,
    ABModelMicroLogix1100 = 8,
    ABModelMicroLogix1200 = 9,
    ABModelMicroLogix1400 = 10,
    ABModelOtherPCCC = 11,
    ABModelLogix = 12,
    ABModelMicro800 = 13,
    ABModelNetGateway = 14,
};

class AllenBradleyModelIdentity {
public:
    // The display name's buffer, terminating zero included.
    static constexpr unsigned int DisplayNameSize = 33;

    void ResetIdentity();

    // From the data of a diagnostic-status reply (after CMD, STS and TNS).
    // A reply of fewer than 16 bytes names the model "Unknown" and is
    // accepted; false when the reply is too short for what it announces.
    bool ExtractModelFromDiagnosticStatusResponse(IORxFrame const& data);
    // From the data of a Get_Attributes_All reply of the identity object;
    // false when the reply is too short for its product name.
    bool ExtractModelFromCIPGetObjectIdentityResponse(IORxFrame const& data);

    // The model name with " Series %c" and " Rev %c" while they fit in
    // DisplayNameSize bytes.
    std::string FormatModelNameForDisplay() const;

    std::string const& GetModelName() const { return m_ModelName; }
    uint32_t GetModelType() const { return m_ModelType; }
    uint8_t GetProcessorType() const { return m_ProcessorType; }
    uint8_t GetFamilyCode() const { return m_FamilyCode; }
    uint8_t GetSeries() const { return m_Series; }
    uint8_t GetRevision() const { return m_Revision; }
    bool SupportsConfigFile() const { return m_SupportsConfigFile != 0; }
    bool SupportsProtectedTypedLogicalCommands() const { return m_SupportsProtectedTypedLogical != 0; }
    bool IsTagBasedPLC() const { return m_ModelType == ABModelLogix || m_ModelType == ABModelMicro800; }
    // The configuration file layout (0-3) of the model.
    uint8_t GetConfigFileType() const;

private:
    uint8_t m_ProcessorType = 0;
    uint8_t m_FamilyCode = 0;
    std::string m_ModelName = "Unknown";
    uint32_t m_ModelType = ABModelUnknown;
    uint8_t m_Series = 255;
    uint8_t m_Revision = 255;
    uint8_t m_SupportsConfigFile = 0;
    uint8_t m_SupportsProtectedTypedLogical = 0;
};

// The identity of a PLC and, when it is reached through a 1761-NET gateway,
// of the gateway.
class AllenBradleyModelIdentityEx : public AllenBradleyModelIdentity {
public:
    void SetPLCModel(AllenBradleyModelIdentity const& identity) { AllenBradleyModelIdentity::operator=(identity); }
    void SetGatewayModel(AllenBradleyModelIdentity const& identity)
    {
        m_bViaGateway = 1;
        m_Gateway = identity;
    }
    void ResetIdentity();

    bool IsViaGateway() const { return m_bViaGateway != 0; }
    AllenBradleyModelIdentity const& GetGatewayModel() const { return m_Gateway; }
    uint32_t GetPLCModelType() const { return GetModelType(); }
    uint8_t GetPLCConfigFileType() const { return GetConfigFileType(); }
    // "<PLC> via <gateway>" behind a gateway, else the PLC's display name.
    std::string FormatModelInformation() const;

private:
    uint8_t m_bViaGateway = 0;
    AllenBradleyModelIdentity m_Gateway;
};
