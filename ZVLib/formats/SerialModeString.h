#pragma once

// The line settings of a serial port (baud rate, data bits, stop bits,
// parity, DTR/RTS control and four flow-control options), parsed from and
// printed as a mode string of keyword=value pairs such as
// "Baud=19200 Parity=N Data=8 Stop=1", and turned into termios settings.
//
// Only the baud rate, data bits, stop bits, parity and output CTS flow
// control reach the line; the DTR, RTS, XON, IDSR and ODSR settings are
// stored, parsed and printed only.
#include "ZVLibExport.h"

#include <cstdint>
#include <string>
#include <termios.h>

class CParseToken;
class CSerialModeStringParser;
class CTextOutput;

class ZVLIB_API CSerialModeString {
public:
    // One accepted value of a keyword: its text in a mode string (matched
    // ignoring ASCII case), a description and the stored value.
    struct OptionValue {
        char const* m_pKeyword;
        char const* m_pDescription;
        unsigned int m_Value;
    };
    // The accepted values of one keyword; the name appears in error 750.
    struct OptionValueSet {
        char const* m_pName;
        OptionValue const* m_pValues;
        unsigned int m_Count;
    };

    // 9600 baud, 8 data bits, one stop bit, no parity, DTR and RTS on,
    // no flow-control option.
    CSerialModeString();
    void SetSerialModeStringToDefaults();
    // The defaults, at the baud rate of mode divided by divisor (unsigned
    // division; a divisor of 0 gives rate 0, which no port accepts).
    void SetSerialModeStringForSendingBreak(CSerialModeString const& mode, int divisor);

    unsigned int GetBaudRate() const { return m_nBaudRate; }
    unsigned int GetByteSize() const { return m_nByteSize; }
    // Start bit + data bits + stop bits + parity bit (8N1 gives 10, 7E2 11).
    int GetTotalBitsPerCharacter() const;

    // Whether the baud rate has a termios speed constant on this system.
    bool IsBaudRateSupported() const;
    // The termios speed constant of the rate; a rate without one gives the
    // constant of 19200 (see IsBaudRateSupported).
    speed_t GetUnixBaudRatConstant() const;
    // The speed constant of rate; false (constant unchanged) when there is none.
    static bool LookupUnixBaudRate(unsigned int rate, speed_t& constant);

    // Puts the settings into t for raw I/O (speeds, character size, stop
    // bits, parity, CTS flow control, no echo or line editing, VMIN 1 and
    // VTIME 0). Returns false, with the speeds of t left unchanged, when the
    // baud rate cannot be set; everything else is applied either way.
    bool ApplyToTermios(termios* t) const;

    // Resets to the defaults and parses a whole mode string; true when the
    // parser logged no error. Every error is logged with its location.
    bool ParseString(CSerialModeStringParser& parser);

    // One value as if it followed "BAUD=", "DATA=", "PARITY=" or "STOP=";
    // only the first token of the text counts. An invalid value leaves the
    // setting unchanged and reports nothing.
    void SetBaudRate(std::string const& text);
    void SetDataBits(std::string const& text);
    void SetParity(std::string const& text);
    void SetStopBits(std::string const& text);

    // "Baud=9600 Parity=N Data=8 Stop=1"; Dtr, Rts and the four options
    // follow when they differ from their defaults, or always with showDefaults.
    void Print(CTextOutput& out, bool showDefaults) const;

    // The steps of ParseString. Each Parse* sets its field from the value
    // token or logs an error at the token and leaves the field unchanged.
    void ProcessKeywordValuePair(CSerialModeStringParser& parser, int keywordType, CParseToken const& value);
    // Reads "=" and the value token; false (after logging error 101 when the
    // "=" is missing, silently at the end of input) when either is missing.
    bool ParseAttributeValue(CSerialModeStringParser& parser, CParseToken& value);
    // The value of the first option of set whose keyword equals the token's
    // text ignoring case; otherwise error 750 and false.
    bool LookupAttributeValue(CSerialModeStringParser& parser, CParseToken const& token,
                              OptionValueSet const* set, unsigned int& value);
    void ParseBaud(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseData(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseStop(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseParity(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseRts(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseDtr(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseXon(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseIdsr(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseOcts(CSerialModeStringParser& parser, CParseToken const& value);
    void ParseOdsr(CSerialModeStringParser& parser, CParseToken const& value);

    // The settings, public as in a plain record.
    uint32_t m_nBaudRate;
    uint8_t m_nByteSize;  // 5, 6, 7 or 8
    int m_StopBits;       // 0 one stop bit, 2 two stop bits
    int m_Parity;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int m_RtsControl;     // 0 off, 1 on, 2 handshake, 3 toggle
    int m_DtrControl;     // 0 off, 1 on, 2 handshake
    bool m_bXon;          // XON/XOFF
    bool m_bIdsr;         // input DSR sensitivity
    bool m_bOcts;         // output CTS flow control (hardware flow control)
    bool m_bOdsr;         // output DSR flow control

private:
    // Parses text as one value of keywordType through a parser over a text
    // input named inputName whose errors are discarded.
    void ParseSingleValue(std::string const& text, char const* inputName, int keywordType);
    // LookupAttributeValue, storing the value in field on success.
    void ParseIntOption(CSerialModeStringParser& parser, CParseToken const& value,
                        OptionValueSet const* set, int& field);
    void ParseBoolOption(CSerialModeStringParser& parser, CParseToken const& value,
                         OptionValueSet const* set, bool& field);
};

// The accepted values of each keyword.
extern ZVLIB_API CSerialModeString::OptionValueSet const g_ByteSizeValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_StopBitValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_ParityValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_RTSControlValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_DTRControlValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_XONControlValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_IDSRControlValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_OCTSControlValues;
extern ZVLIB_API CSerialModeString::OptionValueSet const g_ODSRControlValues;
