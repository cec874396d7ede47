#pragma once

// Faults of SNMP exchanges, per object or per request: an 8-bit error code
// (the data point's configuration error code) and a text of at most 63
// bytes. The error codes 20-29 have fixed texts (TranslateSNMPErrorCode);
// the subclasses carry what the agent answered: a PDU error status, a
// variable-binding exception or a value of a type the driver does not read.
#include "DeviceError.h"

#include <cstdint>
#include <string>

class CSnmpError : public CDeviceError {
public:
    static constexpr size_t TextSize = 64;

    // Codes of the fixed texts.
    static constexpr uint8_t ErrorNone = 0;
    static constexpr uint8_t ErrorInvalidAgent = 1;
    static constexpr uint8_t ErrorInvalidOID = 6;
    static constexpr uint8_t ErrorPDUStatus = 20;
    static constexpr uint8_t ErrorNoVarBindList = 21;
    static constexpr uint8_t ErrorNoValue = 22;
    static constexpr uint8_t ErrorVarBindException = 23;
    static constexpr uint8_t ErrorUnsupportedType = 24;
    static constexpr uint8_t ErrorAgentOffline = 25;
    static constexpr uint8_t ErrorUnknownUser = 26;
    static constexpr uint8_t ErrorAuthentication = 27;
    static constexpr uint8_t ErrorTooBig = 28;
    static constexpr uint8_t ErrorNoSuchItem = 29;

    // "Error %d - %s" with the code's text.
    explicit CSnmpError(uint8_t code);

    unsigned int GetErrorCode() const override { return m_Code; }
    void GetErrorText(std::string& text) const override { text = m_Text; }
    std::string const& GetText() const { return m_Text; }
    // The detail a data point shows with the error (0 when none).
    uint8_t GetSubCode() const { return m_SubCode; }

    // The fixed text of an SNMP error code 20-29, else "Unknown SNMP Error".
    static char const* TranslateSNMPErrorCode(int code);
    // The text of a PDU error status 0-18, else "Unknown".
    static char const* GetPDUErrorStatusText(int status);

protected:
    CSnmpError(uint8_t code, uint8_t subCode, std::string text);

private:
    uint8_t m_Code;
    uint8_t m_SubCode = 0;
    std::string m_Text;
};

// A non-zero error status of a reply: 28 for tooBig, 29 for noSuchName,
// else 20; the status is the sub-code.
class CSnmpErrorPDUErrorStatus : public CSnmpError {
public:
    explicit CSnmpErrorPDUErrorStatus(int status);
};

// A context-class value in place of the object's value (noSuchObject 0,
// noSuchInstance 1, endOfMibView 2): 29 for 0 and 1, else 23.
class CSnmpErrorVarBindException : public CSnmpError {
public:
    explicit CSnmpErrorVarBindException(unsigned int tag);
};

// A value of another class or tag than the driver reads (24); the sub-code
// is class * 64 + tag, the tag counted as 31 from 31 on.
class CSnmpErrorUnsupportedType : public CSnmpError {
public:
    CSnmpErrorUnsupportedType(unsigned int cls, unsigned int tag);
};
