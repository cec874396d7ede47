#pragma once

// What a PLC's diagnostic-status reply says of it. This library keeps the
// reply's bytes; the model table that names the PLC from them (and decides
// its addressing) belongs with the PLC device.
#include <cstdint>
#include <string>
#include <vector>

class IORxFrame;

class AllenBradleyModelIdentity {
public:
    // Keeps the reply data (after CMD, STS and TNS).
    void ExtractModelFromDiagnosticStatusResponse(IORxFrame const& data);

    std::vector<uint8_t> const& GetDiagnosticStatus() const { return m_Status; }
    std::string const& GetDisplayName() const { return m_DisplayName; }
    // Whether the PLC's addressing is known: only then does
    // IsProtectedTypedLogical tell it.
    bool IsAddressingKnown() const { return m_bAddressingKnown; }
    bool IsProtectedTypedLogical() const { return m_bProtectedTypedLogical; }

private:
    std::vector<uint8_t> m_Status;
    std::string m_DisplayName;
    bool m_bAddressingKnown = false;
    bool m_bProtectedTypedLogical = false;
};
