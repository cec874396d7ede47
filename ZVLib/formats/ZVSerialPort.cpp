/*
 * Drives a tty device through open, configure and close, and keeps a record of the last failure.
 * OpenPort has to succeed first, since the later steps work on the descriptor it stores;
 * SetPortMode then parses the string and hands the result to SetSerialPortMode, which reads the
 * device's settings, changes them and writes them back. Failures that end an operation go through
 * ReportPortOpenError, which replaces the recorded error, while those that let it continue go
 * through PrintFunctionError, which just logs. ClosePort leaves the error record and the mode in
 * place, so both can be read afterwards.
 */
#include "ZVSerialPort.h"

#include "ErrorLog.h"
#include "OutputLog.h"
#include "SerialModeStringParser.h"
#include "TextInputZVString.h"
#include "UtilityModule.h"
#include "ZVError.h"
#include "ZVModule.h"
#include "ZVString.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

ZVSerialPort::ZVSerialPort()
    : m_szErrorSummary{},
      m_szErrorFunction{},
      m_nErrorFunctionLength(0),
      m_nErrorCode(0),
      m_szErrorText{},
      m_nErrorTextLength(0),
      m_bPortOpen(false),
      m_hPort(-1)
{
}

ZVSerialPort::~ZVSerialPort()
{
    // ClosePort logs through the pure virtual LogSerialPort, and the derived override is already
    // gone when this destructor runs, so the closing has to happen earlier.
    assert(!m_bPortOpen && "close the serial port before destroying it");
}

ZVSerialPortResult ZVSerialPort::OpenPort(std::string const& name, bool nonBlocking)
{
    assert(!m_bPortOpen && "the serial port is already open");
    if (name.empty()) {
        ReportPortOpenError("Port name is not configured", 0, nullptr);
        return ZVSerialPortNameNotConfigured;
    }
    LogSerialPort("Opening port '%s'...", name.c_str());

    // "/dev/ttyS0" -> "dev_ttyS0": a name that can be part of a file name.
    std::string fileName = name[0] == '/' ? name.substr(1) : name;
    for (char& c : fileName) {
        if (c == '/')
            c = '_';
    }

    // O_CLOEXEC keeps the descriptor out of programs started with exec, where a copy would hold
    // the device open after ClosePort.
    int const fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        ReportPortOpenError("Cannot open port", errno, "open( '%s' )", name.c_str());
        return ZVSerialPortCannotOpen;
    }
    // The exclusive lock keeps a second port object or process off the line.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // m_hPort is not set yet, so ClosePort would do nothing and fd has to be closed here.
        close(fd);
        ReportPortOpenError("Cannot lock port", EBUSY, "flock( '%s' )", name.c_str());
        return ZVSerialPortCannotOpen;
    }
    // The members change after both open and lock have succeeded, so a failed attempt leaves the
    // object closed.
    m_hPort = fd;
    m_bPortOpen = true;
    m_PortName = name;
    m_PortFileName = std::move(fileName);
    LogSerialPort("Port Handle %d", m_hPort);

    // Drops bytes still queued in either direction from before this point. A failure here or in
    // the ioctl is logged and the port still counts as open.
    if (tcflush(m_hPort, TCIOFLUSH) != 0)
        PrintFunctionError(errno, "tcflush()");
    if (nonBlocking) {
        int on = 1;
        if (ioctl(m_hPort, FIONBIO, &on) != 0)
            PrintFunctionError(errno, "ioctl()");
    }
    return ZVSerialPortSuccess;
}

ZVSerialPortResult ZVSerialPort::SetPortMode(std::string const& modeString)
{
    LogSerialPort("Set mode: %s", modeString.c_str());
    TextInputZVString input(modeString, "Mode");
    COutputLogToRawList errors;
    // Parsed into a copy: a rejected string leaves the settings the line
    // still runs at (and the transmission times) as they were.
    CSerialModeString mode;
    bool parsed;
    {
        CSerialModeStringParser parser(&input, &errors);
        parsed = mode.ParseString(parser);
    }
    if (!parsed) {
        if (COutputLogToRawList::LogEntry const* first = errors.GetFirstEntry())
            LogSerialPort("%s", first->m_Text.c_str());
        ReportPortOpenError("Invalid mode string", 0, nullptr);
        return ZVSerialPortModeRejected;
    }
    // Stored before it is applied, so the transmission times follow the new mode even if applying
    // it fails and closes the port.
    m_Mode = mode;
    LogSerialPort("Baud rate %u, Data bits per byte %d", m_Mode.GetBaudRate(), m_Mode.GetTotalBitsPerCharacter());
    return SetSerialPortMode(m_Mode) ? ZVSerialPortSuccess : ZVSerialPortModeRejected;
}

bool ZVSerialPort::SetSerialPortMode(CSerialModeString const& mode)
{
    termios settings{};
    // The current settings are the starting point, so what ApplyToTermios leaves alone keeps its
    // value.
    if (tcgetattr(m_hPort, &settings) != 0) {
        // Saved first, because the calls made inside ClosePort can overwrite errno.
        int const error = errno;
        ClosePort();
        ReportPortOpenError("Unexpected error", error, "tcgetattr()");
        return false;
    }
    LogTermios("tcgetattr() returns", &settings);
    if (!mode.ApplyToTermios(&settings)) {
        // A rate without a speed constant would otherwise run the line at
        // some other rate than configured.
        char rate[16];
        zv_sprintf(rate, sizeof(rate), "%u", mode.GetBaudRate());
        char text[COutputLog::MessageBufferSize];
        g_LibModule.FormatResourceString(CErrorLog::GetErrorLocale(), text, sizeof(text),
                                         ZVLIB_MSG_INVALID_BAUD_RATE, rate);
        LogSerialPort("%s", text);
        ClosePort();
        // ApplyToTermios gives no error number, so EINVAL is recorded for it.
        ReportPortOpenError("Mode string not supported", EINVAL, "cfsetspeed( %u )", mode.GetBaudRate());
        return false;
    }
    LogTermios("Input to tcsetattr()", &settings);
    if (tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        int const error = errno;
        ClosePort();
        ReportPortOpenError("Mode string not supported", error, "tcsetattr()");
        return false;
    }
    return true;
}

void ZVSerialPort::ClosePort()
{
    if (!m_bPortOpen)
        return;
    LogSerialPort("Closing port handle %d", m_hPort);
    // The unlock needs the open descriptor, so it comes before close; it also frees the lock if a
    // forked process still shares the descriptor.
    if (flock(m_hPort, LOCK_UN) != 0)
        PrintFunctionError(errno, "flock( LOCK_UN )");
    // The descriptor is gone after close even when it reports an error.
    if (close(m_hPort) != 0)
        PrintFunctionError(errno, "close()");
    m_hPort = -1;
    m_PortName.clear();
    m_PortFileName.clear();
    m_bPortOpen = false;
}

unsigned int ZVSerialPort::GetSerialTransmissionTimeMS(unsigned int characters) const
{
    uint32_t const rate = m_Mode.GetBaudRate();
    if (rate == 0)
        return UINT32_MAX;
    // At 9600 baud and 10 bits, 100 characters give 1000000 / 9600 = 104 ms. In 32 bits the
    // product would overflow from 429497 characters on at 10 bits each.
    uint64_t const ms = static_cast<uint64_t>(characters) *
                        static_cast<uint64_t>(m_Mode.GetTotalBitsPerCharacter()) * 1000u / rate;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(ms);
}

void ZVSerialPort::ReportPortOpenError(char const* summary, int errorNumber, char const* functionFormat, ...)
{
    LogSerialPort("%s", summary);
    zv_strcpy(m_szErrorSummary, sizeof(m_szErrorSummary), summary);
    m_nErrorCode = errorNumber;
    // Without a call to name, the old call and text are cleared so they cannot appear beside the
    // new summary.
    if (functionFormat == nullptr) {
        m_szErrorFunction[0] = '\0';
        m_nErrorFunctionLength = 0;
        m_szErrorText[0] = '\0';
        m_nErrorTextLength = 0;
        return;
    }
    va_list args;
    va_start(args, functionFormat);
    m_nErrorFunctionLength =
        static_cast<int>(zv_vsprintf(m_szErrorFunction, sizeof(m_szErrorFunction), functionFormat, args));
    va_end(args);
    m_nErrorTextLength = static_cast<int>(ZVFormatMessage(errorNumber, m_szErrorText, sizeof(m_szErrorText)));
    LogSerialPort("%s returns error %lu: %s", m_szErrorFunction, static_cast<unsigned long>(errorNumber),
                  m_szErrorText);
}

void ZVSerialPort::PrintFunctionError(int errorNumber, char const* format, ...)
{
    // The text is built in local buffers, so the error recorded by ReportPortOpenError survives.
    char function[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(function, sizeof(function), format, args);
    va_end(args);
    char text[256];
    ZVFormatMessage(errorNumber, text, sizeof(text));
    LogSerialPort("IO: %s Failed. Error %lu: %s", function, static_cast<unsigned long>(errorNumber), text);
}

void ZVSerialPort::LogTermios(char const* label, termios const* t)
{
    LogSerialPort("%s for %s:", label, m_PortName.c_str());
    LogSerialPort("\tc_iflag:  0x%08X", static_cast<unsigned int>(t->c_iflag));
    LogSerialPort("\tc_oflag:  0x%08X", static_cast<unsigned int>(t->c_oflag));
    LogSerialPort("\tc_cflag:  0x%08X", static_cast<unsigned int>(t->c_cflag));
    LogSerialPort("\tc_lflag:  0x%08X", static_cast<unsigned int>(t->c_lflag));
    // 32 numbers of up to 3 digits and their separators fit 128 bytes.
    std::string numbers;
    for (unsigned int i = 0; i < NCCS && i < 32; ++i) {
        if (i != 0)
            numbers += ' ';
        numbers += std::to_string(static_cast<unsigned int>(t->c_cc[i]));
    }
    char cc[129];
    zv_sprintf_with_elipsis(cc, sizeof(cc), "%s", numbers.c_str());
    LogSerialPort("\tc_cc:     %s", cc);
#ifdef _HAVE_STRUCT_TERMIOS_C_ISPEED
    LogSerialPort("\tc_ispeed: 0x%08X", static_cast<unsigned int>(t->c_ispeed));
    LogSerialPort("\tc_ospeed: 0x%08X", static_cast<unsigned int>(t->c_ospeed));
#else
    // Without speed fields in the struct, the POSIX accessors supply the values.
    LogSerialPort("\tc_ispeed: 0x%08X", static_cast<unsigned int>(cfgetispeed(t)));
    LogSerialPort("\tc_ospeed: 0x%08X", static_cast<unsigned int>(cfgetospeed(t)));
#endif
}
