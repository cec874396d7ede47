#pragma once

// A serial port driven by its owner's poll loop: the port is non-blocking,
// the owner calls DoUnixRead when the descriptor is readable and
// WriteNextDataBlock when it is writable while a write is pending. Results
// come back through the virtual callbacks.
#include "ZVSerialPort.h"

#include <cstdint>

class ZVLIB_API ZVSerialPortAsync : public ZVSerialPort {
public:
    // No write in progress.
    ZVSerialPortAsync();

    // Received bytes (count may be 0); data is valid during the call only.
    virtual void OnSerialPortRxData(unsigned int count, unsigned char const* data) = 0;
    // For the owner's own receive errors; the port never calls it.
    virtual void OnSerialPortRxError(unsigned int error) = 0;
    // The whole write request of count bytes has been written.
    virtual void OnSerialPortTxComplete(unsigned int count) = 0;
    // A read or write failed with errorNumber (other than EAGAIN); the port
    // stays open.
    virtual void ReportFatalSerialPortError(int errorNumber, char const* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;

    // OpenPort(name, true).
    ZVSerialPortResult OpenAsyncPort(std::string const& name);
    // Starts writing count bytes of data, which is not copied and must stay
    // valid until OnSerialPortTxComplete or ReportFatalSerialPortError. One
    // write at a time.
    void WriteSerialData(unsigned int count, unsigned char const* data);
    // Writes as much of the rest as the descriptor takes; completes the
    // request, leaves it pending (descriptor full) or reports the error.
    void WriteNextDataBlock();
    // OnSerialPortTxComplete(m_nWriteLength).
    void CompleteWriteRequest();
    // Reads at most 256 bytes and hands them to OnSerialPortRxData.
    void DoUnixRead();
    // Sends a break of the system's default length; the argument is unused.
    // False (and logged) when the system refuses.
    bool WriteBreak(int unused);

    bool IsWritePending() const { return m_bWritePending; }

protected:
    uint32_t m_nWriteLength;
    unsigned char const* m_pWriteData;
    uint32_t m_nWriteDone;
    bool m_bWritePending;
    unsigned char m_RxBuffer[256];
};
