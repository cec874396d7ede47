/*
 * Checks the link with one small request at a time and lets its own members record what worked.
 * The request is built from the current method and address; a reply or an exception ends the check
 * with both unchanged, so they can be read afterwards as the learned poll. On a time-out the
 * automatic check changes them and returns false, and the next request is built from the new
 * values.
 */
#include "ModbusTransPollDevice.h"

#include "DeviceError.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "ModbusExceptionCode.h"

#include <cstring>

ModbusTransPollDevice::ModbusTransPollDevice(TransactionHost& host, TagIdentification const& tag, uint8_t variant,
                                             uint8_t unit, TaskQueueReq* request, uint8_t method, bool fallback,
                                             DataAddressRegs const* address, unsigned int count,
                                             std::shared_ptr<ModbusTransactionNumbers> numbers)
    : ModbusTransaction(variant, unit, host, tag, request), m_Method(method), m_bFallback(fallback),
      m_Count(count), m_pNumbers(numbers ? std::move(numbers) : std::make_shared<ModbusTransactionNumbers>())
{
    // Without an address the member keeps its default; the automatic check sets its own when it
    // falls back.
    if (address != nullptr)
        m_Address = ModbusAddressOf(*address);
    SetTransactionName(FormatBoundedText(128, "Poll Unit %d", unit));
}

bool ModbusTransPollDevice::BeginTransaction(unsigned int)
{
    return true;
}

void ModbusTransPollDevice::SetAddress(char const* text)
{
    ParseModbusAddress(text, m_Address);
}

unsigned char ModbusTransPollDevice::FunctionCode() const
{
    return m_Method == ModbusPollDiagnostics ? 0x08 : m_Address.GetReadFunctionCode();
}

void ModbusTransPollDevice::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    if (m_Method == ModbusPollDiagnostics) {
        // Taken when the request is built, so each request has its own number. With a new counter
        // the first one is 08 00 00 00 01.
        m_LastNumber = m_pNumbers->Next();
        frame.PutUint8(0x08);
        frame.PutUint16BE(0x0000);
        frame.PutUint16BE(m_LastNumber);
        return;
    }
    frame.PutUint8(m_Address.GetReadFunctionCode());
    // The wire offset counts from zero: 40001 is sent as function 3 with offset 0. The fallback
    // addresses use the constructor's count too.
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0)));
    frame.PutUint16BE(static_cast<unsigned short>(m_Count));
}

bool ModbusTransPollDevice::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const& data)
{
    if (m_Method == ModbusPollDiagnostics) {
        TransactionPrintLog(DriverLogTransactions, "Device supports function code 0x08 (Diagnostics)");
        // Only the log line needs the four bytes (sub-function, then data); a shorter reply still
        // counts as success.
        if (data.GetLength() >= 4)
            TransactionPrintLog(DriverLogTransactions, "SubFunction = %hu, Data = %hu", data.GetUint16BE(0),
                                data.GetUint16BE(2));
    } else {
        TransactionPrintLog(DriverLogTransactions, "Device supports function code 0x%02X", FunctionCode());
    }
    SetCompletionCodeSuccess();
    return true;
}

bool ModbusTransPollDevice::ProcessModbusErrorReply(CDeviceError const& error)
{
    // A reply from another unit says nothing of the unit addressed, which
    // may be silent: the check fails with the unit text.
    if (dynamic_cast<ModbusExceptionCode const*>(&error) == nullptr)
        return FailWithDeviceError(error);
    // An exception from the unit addressed still proves the link.
    if (m_Method == ModbusPollDiagnostics)
        TransactionPrintLog(DriverLogTransactions, "Device does not support function code 0x08 (Diagnostics)");
    else
        TransactionPrintLog(DriverLogTransactions, "Device does not support function code 0x%02X", FunctionCode());
    SetCompletionCodeSuccess();
    return true;
}

// Returning false carries on with another request, true ends the transaction. Failures other than
// a time-out are left to the base class.
bool ModbusTransPollDevice::ProcessReplyFailure(unsigned int step, int reason)
{
    constexpr int ReplyTimeout = 2;
    if (reason != ReplyTimeout)
        return CChannelTrans::ProcessReplyFailure(step, reason);
    TransactionPrintLog(DriverLogTransactions, "No response to request...");
    if (m_bFallback) {
        char text[32];
        if (m_Method == ModbusPollDiagnostics) {
            m_Method = ModbusPollReadRegister;
            SetAddress("40001");
            return false;
        }
        // GetAddress writes the six-digit form, so the "40001" set above reads back as "400001".
        // Comparing with the five-digit text would never match, and the coil would not be tried.
        if (std::strcmp(m_Address.GetAddress(text), "400001") == 0) {
            SetAddress("00001");
            return false;
        }
    }
    // Reached on the first time-out without fallback, or with it once the coil has also gone
    // unanswered.
    FailTransaction(TagCompletionNoResponse, "No response");
    return true;
}
