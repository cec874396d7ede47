/*
 * Moves bytes through a non-blocking port in steps, so the owner's loop does not wait on the line.
 * WriteSerialData records the request and tries to write at once; if the device takes just part of
 * it, m_nWriteDone marks where the next WriteNextDataBlock call resumes, until the request
 * completes or fails. DoUnixRead passes on what one successful read returns.
 */
#include "ZVSerialPortAsync.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

ZVSerialPortAsync::ZVSerialPortAsync()
    : m_nWriteLength(0), m_pWriteData(nullptr), m_nWriteDone(0), m_bWritePending(false), m_RxBuffer{}
{
}

ZVSerialPortResult ZVSerialPortAsync::OpenAsyncPort(std::string const& name)
{
    return OpenPort(name, true);
}

void ZVSerialPortAsync::WriteSerialData(unsigned int count, unsigned char const* data)
{
    m_nWriteLength = count;
    m_pWriteData = data;
    m_nWriteDone = 0;
    WriteNextDataBlock();
}

void ZVSerialPortAsync::WriteNextDataBlock()
{
    int error = 0;
    while (m_nWriteDone < m_nWriteLength) {
        ssize_t const written = write(m_hPort, m_pWriteData + m_nWriteDone, m_nWriteLength - m_nWriteDone);
        if (written < 0) {
            error = errno;
            if (error == EINTR)
                continue;
            break;
        }
        m_nWriteDone += static_cast<uint32_t>(written);
    }
    // Also true at once for a request of 0 bytes, so the completion callback can run inside
    // WriteSerialData.
    if (m_nWriteDone >= m_nWriteLength) {
        // Cleared before the callback, which may start another write and set the flag again.
        m_bWritePending = false;
        CompleteWriteRequest();
    } else if (error == EAGAIN || error == EWOULDBLOCK) {
        m_bWritePending = true;
    } else {
        m_bWritePending = false;
        // The bytes the failing write() was asked for.
        ReportFatalSerialPortError(error, "write( %d )", static_cast<int>(m_nWriteLength - m_nWriteDone));
    }
}

void ZVSerialPortAsync::CompleteWriteRequest()
{
    OnSerialPortTxComplete(m_nWriteLength);
}

void ZVSerialPortAsync::DoUnixRead()
{
    ssize_t n;
    do {
        n = read(m_hPort, m_RxBuffer, sizeof(m_RxBuffer));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int const error = errno;
        // Finding no data yet is not a failure; the owner gets no callback and can poll again.
        if (error != EAGAIN && error != EWOULDBLOCK)
            ReportFatalSerialPortError(error, "read( %d )", static_cast<int>(sizeof(m_RxBuffer)));
        return;
    }
    OnSerialPortRxData(static_cast<unsigned int>(n), m_RxBuffer);
}

bool ZVSerialPortAsync::WriteBreak(int)
{
    if (tcsendbreak(m_hPort, 0) != 0) {
        PrintFunctionError(errno, "tcsendbreak()");
        return false;
    }
    return true;
}
