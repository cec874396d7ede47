#pragma once

// A serial port: opens and exclusively locks a tty device, puts it into raw
// mode with the line settings of a mode string, and keeps the last error
// (summary, failing call, error number and its text) for the owner to show.
// Every log line goes through the owner's LogSerialPort.
//
// One owner thread opens, uses and closes a port; the owner closes it before
// destroying it.
#include "SerialModeString.h"
#include "ZVLibExport.h"

#include <string>

struct termios;

// Result of opening a port or setting its mode.
enum ZVSerialPortResult : int {
    ZVSerialPortSuccess = 0,
    ZVSerialPortNameNotConfigured = 1,
    ZVSerialPortModeRejected = 2,
    ZVSerialPortCannotOpen = 4,
};

class ZVLIB_API ZVSerialPort {
public:
    ZVSerialPort();
    // The port must be closed (asserted).
    ~ZVSerialPort();
    ZVSerialPort(ZVSerialPort const&) = delete;
    ZVSerialPort& operator=(ZVSerialPort const&) = delete;

    // Writes one log line of the port.
    virtual void LogSerialPort(char const* format, ...) __attribute__((format(printf, 2, 3))) = 0;

    // Opens the device read/write without making it the controlling terminal,
    // takes an exclusive lock on it (a device locked by another port object or
    // process is refused with "Cannot lock port") and flushes it; nonBlocking
    // switches it to non-blocking I/O. The port must be closed.
    ZVSerialPortResult OpenPort(std::string const& name, bool nonBlocking);
    // Parses modeString and applies it to the open port. A string that does
    // not parse gives ZVSerialPortModeRejected with the port left open; a
    // failure to apply closes the port.
    ZVSerialPortResult SetPortMode(std::string const& modeString);
    // Applies line settings to the open port; on failure the port is closed,
    // the error recorded and the result false. A baud rate without a termios
    // speed constant is refused (error 752).
    bool SetSerialPortMode(CSerialModeString const& mode);
    // Unlocks and closes the port; nothing when it is closed.
    void ClosePort();
    bool IsPortOpen() const { return m_bPortOpen; }

    // Milliseconds that characters take on the line at the current settings,
    // truncated; 0xFFFFFFFF when that does not fit or the rate is 0.
    unsigned int GetSerialTransmissionTimeMS(unsigned int characters) const;

    // Logs summary and records it with errorNumber as the last error; with a
    // function format, also records and logs the failing call and the system
    // text of errorNumber.
    void ReportPortOpenError(char const* summary, int errorNumber, char const* functionFormat, ...)
        __attribute__((format(printf, 4, 5)));
    // Logs "IO: <call> Failed. Error <n>: <text>".
    void PrintFunctionError(int errorNumber, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // Logs the flags, control characters and speeds of t under label.
    void LogTermios(char const* label, termios const* t);

    std::string const& GetPortName() const { return m_PortName; }
    std::string const& GetPortFileName() const { return m_PortFileName; }
    char const* GetErrorSummary() const { return m_szErrorSummary; }
    char const* GetErrorFunction() const { return m_szErrorFunction; }
    int GetErrorCode() const { return m_nErrorCode; }
    char const* GetErrorText() const { return m_szErrorText; }
    CSerialModeString const& GetMode() const { return m_Mode; }
    int GetPortHandle() const { return m_hPort; }

protected:
    std::string m_PortName;      // device path; empty when closed
    std::string m_PortFileName;  // the path as one file-name part (dev_ttyS0)
    char m_szErrorSummary[80];
    char m_szErrorFunction[80];
    int m_nErrorFunctionLength;
    int m_nErrorCode;
    char m_szErrorText[128];
    int m_nErrorTextLength;
    CSerialModeString m_Mode;
    bool m_bPortOpen;
    int m_hPort;  // -1 when closed
};
