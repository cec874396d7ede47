/*
 * Builds the frames that manage an MPI adapter link and judges the replies. Adapter commands share
 * one frame builder and one reply check, which deals with short and refused replies before a
 * derived class sees the frame. Connection messages share an address prefix, and each class adds
 * its own bytes behind it. The one reply finishes the transaction on every path here, with either
 * success or a recorded failure. What was learned (version text, partner states, connection
 * numbers) stays in the transaction object to be read afterwards.
 */
#include "SiemensS7TransMPI.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "SiemensS7ProtocolMPIAppLayer.h"

#include <cstdio>

namespace {

constexpr uint8_t AdapterStart = 0x01;
constexpr uint8_t AdapterEnd = 0x02;
// Three bytes, because the refusal bit is read from byte 2.
constexpr unsigned int AdapterReplyMinimum = 3;
constexpr uint8_t RejectedBit = 0x01;

// The part of the Configure data that depends on the bus speed. The four wide values are sent low
// byte first and the narrow ones as single bytes. b7 does not follow b6 in the frame: the two
// addresses go out between them.
struct S7MPIBusValues {
    uint16_t b1, b2, b3, b4;
    uint8_t b5, b6, b7;
};

// No speed code is refused: 1 and anything above 3 get the default row. The rows for 2 and 3
// differ only in b6, and the default row differs from them in b1 and b6.
S7MPIBusValues S7MPIBusValuesFor(uint8_t busSpeed)
{
    switch (busSpeed) {
    case 0:
        return {100, 37, 60, 22, 10, 1, 1};
    case 2:
        return {420, 50, 400, 20, 5, 3, 2};
    case 3:
        return {420, 50, 400, 20, 5, 4, 2};
    default:
        return {415, 50, 400, 20, 5, 2, 2};
    }
}

// Low byte first: 420 (01A4h) goes out as A4 01. Bits above the low 16 are dropped by the casts.
void PutUint16LE(IOTxFrameBuffer& frame, unsigned int value)
{
    frame.PutUint8(static_cast<unsigned char>(value));
    frame.PutUint8(static_cast<unsigned char>(value >> 8));
}

// The format must hold exactly one conversion that takes an unsigned int, such as %u or %02X. Text
// beyond 95 characters is cut off, since the buffer keeps one byte for the terminator.
std::string S7MPIFormat(char const* format, unsigned int value)
{
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// --- adapter commands -----------------------------------------------------------------------

SiemensS7TransMPIAdapterCommand::SiemensS7TransMPIAdapterCommand(TransactionHost& host, TagIdentification const& tag,
                                                                 uint8_t command, char const* commandName,
                                                                 TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, Kind, request), m_Command(command), m_CommandName(commandName)
{}

// A command that does not override BuildCommandData sends just three bytes; a reset of a non-TS
// adapter, for instance, is 01 0D 02. The step is ignored because there is only one request.
void SiemensS7TransMPIAdapterCommand::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutUint8(AdapterStart);
    frame.PutUint8(m_Command);
    frame.PutUint8(AdapterEnd);
    BuildCommandData(frame);
}

// The length is checked first because the refusal test reads byte 2. Derived classes therefore get
// a frame with bytes 0 to 2 present and must check the length themselves before reading further.
bool SiemensS7TransMPIAdapterCommand::ProcessReplyFrame(unsigned int, MessageHintsReceive const&,
                                                        IORxFrame const& frame, unsigned int&)
{
    if (frame.GetLength() < AdapterReplyMinimum) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), AdapterReplyMinimum);
        return true;
    }
    // Only bit 0 decides: 03h is a refusal, 02h is not. The command name given to the constructor
    // serves as the error text.
    if ((frame.GetUint8(2) & RejectedBit) != 0) {
        FailTransaction(CompletionRejected, m_CommandName);
        return true;
    }
    return ProcessAcceptedReply(frame);
}

// An accepted command can still be answered with an error text instead of a version, so the reply
// is parsed and logged before the error is asked for. Such an error fails with the same completion
// code as a refused command; the stored adapter code is what tells the two apart.
bool SiemensS7TransMPIVersionCommand::ProcessAcceptedReply(IORxFrame const& frame)
{
    m_Version.SetFromResetAdapterResponse(frame);
    TransactionPrintLog(DriverLogTransactions, "Return string: %s", m_Version.GetText().c_str());
    std::string text;
    unsigned int code = 0;
    if (m_Version.GetError(text, code)) {
        m_AdapterError = code;
        FailTransaction(CompletionRejected, text);
        return true;
    }
    SetCompletionCodeSuccess();
    return true;
}

// TS and other adapters differ here only in the command byte, 0Ch against 0Dh; the reply is
// handled alike.
SiemensS7TransMPIResetAdapter::SiemensS7TransMPIResetAdapter(TransactionHost& host, TagIdentification const& tag,
                                                             bool tsAdapter, TaskQueueReq* request)
    : SiemensS7TransMPIVersionCommand(host, tag, tsAdapter ? CommandTS : Command,
                                      "MPI Adapter rejected the Reset command", request)
{
    SetTransactionName("Reset Adapter");
}

SiemensS7TransMPIConfigureAdapter::SiemensS7TransMPIConfigureAdapter(TransactionHost& host,
                                                                     TagIdentification const& tag,
                                                                     uint8_t highestAddress, uint8_t busSpeed,
                                                                     uint8_t hostAddress, bool singleMaster,
                                                                     TaskQueueReq* request)
    : SiemensS7TransMPIVersionCommand(host, tag, Command, "MPI Adapter rejected the Configure command", request),
      m_HighestAddress(highestAddress), m_BusSpeed(busSpeed), m_HostAddress(hostAddress),
      m_bSingleMaster(singleMaster)
{
    SetTransactionName("Configure Adapter");
}

// Adds 20 bytes after the three-byte command head, so the whole frame has 23. The order is fixed
// by position: nothing in the frame labels a value, so moving one line shifts the meaning of those
// after it.
void SiemensS7TransMPIConfigureAdapter::BuildCommandData(IOTxFrameBuffer& frame)
{
    S7MPIBusValues const bus = S7MPIBusValuesFor(m_BusSpeed);
    // Sent as 16 bits, so the sum cannot wrap: address 31 gives 39 (27 00), and even 255 gives 263
    // (07 01).
    PutUint16LE(frame, m_HighestAddress + 8u);
    PutUint16LE(frame, bus.b1);
    PutUint16LE(frame, bus.b2);
    PutUint16LE(frame, bus.b3);
    PutUint16LE(frame, bus.b4);
    frame.PutUint8(0x00);
    frame.PutUint8(bus.b5);
    frame.PutUint8(bus.b6);
    frame.PutUint8(m_HostAddress);
    frame.PutUint8(m_HighestAddress);
    frame.PutUint8(bus.b7);
    frame.PutUint8(0x01);
    frame.PutUint8(0x01);
    frame.PutUint8(0x03);
    // Bit 0 is set when other masters may be on the bus and clear for a single master.
    frame.PutUint8(m_bSingleMaster ? 0x80 : 0x81);
}

SiemensS7TransMPISetupTSAdapter::SiemensS7TransMPISetupTSAdapter(TransactionHost& host,
                                                                 TagIdentification const& tag,
                                                                 TaskQueueReq* request)
    : SiemensS7TransMPIAdapterCommand(host, tag, Command, "MPI TS Adapter rejected the Setup command", request)
{}

// The clear refusal bit is the whole answer; further bytes in the reply are not looked at.
bool SiemensS7TransMPISetupTSAdapter::ProcessAcceptedReply(IORxFrame const&)
{
    SetCompletionCodeSuccess();
    return true;
}

SiemensS7TransMPIListReachablePartners::SiemensS7TransMPIListReachablePartners(TransactionHost& host,
                                                                               TagIdentification const& tag,
                                                                               TaskQueueReq* request)
    : SiemensS7TransMPIAdapterCommand(host, tag, Command, "MPI Adapter rejected the list partners command", request)
{}

// Byte 3 is an error code, byte 4 the host address, byte 5 the highest address, and from byte 6 on
// there is one state byte per partner address. A reply of 10 bytes thus fills the states of
// addresses 0 to 3. States beyond address 126 are ignored.
bool SiemensS7TransMPIListReachablePartners::ProcessAcceptedReply(IORxFrame const& frame)
{
    constexpr unsigned int StatesOffset = 6;
    // Covers the reads of bytes 3 to 5. A reply of exactly 6 bytes passes and simply lists no
    // partners.
    if (frame.GetLength() < StatesOffset) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), StatesOffset);
        return true;
    }
    // A second way to fail, apart from the refusal bit: the adapter took the command but could not
    // deliver the list. The addresses and states are left untouched.
    if (uint8_t const error = frame.GetUint8(3); error != 0) {
        FailTransaction(CompletionRejected, S7MPIFormat("MPI Adapter list partners returned error %u", error));
        return true;
    }
    m_HostAddress = frame.GetUint8(4);
    m_HighestAddress = frame.GetUint8(5);
    // A shorter list leaves the missing partners at 0 (not reachable).
    for (unsigned int i = 0; i < PartnerCount && StatesOffset + i < frame.GetLength(); ++i)
        m_States[i] = frame.GetUint8(StatesOffset + i);
    SetCompletionCodeSuccess();
    return true;
}

SiemensS7TransMPIDisconnectAdapter::SiemensS7TransMPIDisconnectAdapter(TransactionHost& host,
                                                                       TagIdentification const& tag,
                                                                       TaskQueueReq* request)
    : SiemensS7TransMPIAdapterCommand(host, tag, Command, "MPI Adapter rejected the Disconnect command", request)
{}

bool SiemensS7TransMPIDisconnectAdapter::ProcessAcceptedReply(IORxFrame const&)
{
    TransactionPrintLog(DriverLogTransactions, "Disconnect completed");
    SetCompletionCodeSuccess();
    return true;
}

// --- application-layer connection -----------------------------------------------------------

SiemensS7TransMPIConnection::SiemensS7TransMPIConnection(TransactionHost& host, TagIdentification const& tag,
                                                         MPIAppLayerParameters const& parameters,
                                                         TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, Kind, request), m_Parameters(parameters)
{}

// The prefix comes from the same parameters that later give the reply shift, so the two must stay
// in step when the addressing changes.
void SiemensS7TransMPIConnection::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    SiemensS7ProtocolMPIAppLayer::PutMPIAddressPrefix(frame, m_Parameters);
    BuildMessage(frame);
}

bool SiemensS7TransMPIConnection::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                    unsigned int&)
{
    // A false result means the reply handler has already recorded the failure, so success must not
    // be set over it. Either way no further step follows.
    if (AcceptConnectionReply(frame))
        SetCompletionCodeSuccess();
    return true;
}

SiemensS7TransMPIConnectPLC::SiemensS7TransMPIConnectPLC(TransactionHost& host, TagIdentification const& tag,
                                                         MPIAppLayerParameters const& parameters,
                                                         TaskQueueReq* request)
    : SiemensS7TransMPIConnection(host, tag, parameters, request)
{
    SetTransactionName(S7MPIFormat("Connect PLC Address %u", parameters.m_PLCAddress));
}

// The nine-byte head carries our connection number in its third byte. With an extended address a
// six-byte tail follows (15 bytes in all); without one, a ten-byte tail that holds the PLC address
// (19 bytes).
void SiemensS7TransMPIConnectPLC::BuildMessage(IOTxFrameBuffer& frame)
{
    unsigned char const head[] = {0x0D, 0x00, m_Parameters.m_SourceConnection, 0xE0, 0x04, 0x00, 0x80, 0x00, 0x02};
    frame.PutBytes(head, sizeof head);
    if (m_Parameters.m_ExtendedAddress != 0) {
        unsigned char const tail[] = {0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
        frame.PutBytes(tail, sizeof tail);
    } else {
        unsigned char const tail[] = {0x01, 0x06, 0x01, 0x00, 0x00, 0x01, 0x02, m_Parameters.m_PLCAddress, 0x01, 0x00};
        frame.PutBytes(tail, sizeof tail);
    }
}

// Every offset moves by the shift that the addressing form adds. With a shift of 0 the source
// connection is byte 2, the destination byte 3 and the command byte 4, which is why at least 5
// bytes are needed.
bool SiemensS7TransMPIConnectPLC::AcceptConnectionReply(IORxFrame const& frame)
{
    unsigned int const shift = SiemensS7ProtocolMPIAppLayer::GetMPIReplyShift(m_Parameters);
    if (frame.GetLength() < 5 + shift) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 5 + shift);
        return false;
    }
    uint8_t const command = frame.GetUint8(4 + shift);
    // The numbers are kept in this transaction only; m_Parameters is not updated. Later messages
    // to the PLC need them put into their own parameters.
    if (command == CommandConnected) {
        m_SourceConnection = frame.GetUint8(2 + shift);
        m_DestinationConnection = frame.GetUint8(3 + shift);
        TransactionPrintLog(DriverLogTransactions, "MPI Source = %d, Destination = %d", m_SourceConnection,
                            m_DestinationConnection);
        return true;
    }
    // An absent PLC is a valid answer, so the transaction still succeeds. Callers must check for a
    // destination connection of 0 and not rely on the completion code alone.
    if (command == CommandNotPresent) {
        TransactionPrintLog(DriverLogTransactions, "Application layer Disconnect - PLC at address %d is not present",
                            m_Parameters.m_PLCAddress);
        m_DestinationConnection = 0;
        return true;
    }
    TransactionPrintLog(DriverLogTransactions, "*** Unexpected application command received %02Xh", command);
    FailTransaction(CompletionUnexpectedCommand, S7MPIFormat("Unexpected application command %02Xh", command));
    return false;
}

SiemensS7TransMPIDisconnectPLC::SiemensS7TransMPIDisconnectPLC(TransactionHost& host, TagIdentification const& tag,
                                                               MPIAppLayerParameters const& parameters,
                                                               TaskQueueReq* request)
    : SiemensS7TransMPIConnection(host, tag, parameters, request)
{
    SetTransactionName(S7MPIFormat("Disconnect PLC Address %u", parameters.m_PLCAddress));
}

// The destination goes before the source, the reverse of their order in the connect reply. Both
// must already be in the parameters passed to the constructor. The base class takes any reply as
// success.
void SiemensS7TransMPIDisconnectPLC::BuildMessage(IOTxFrameBuffer& frame)
{
    frame.PutUint8(0x0C);
    frame.PutUint8(m_Parameters.m_DestinationConnection);
    frame.PutUint8(m_Parameters.m_SourceConnection);
    frame.PutUint8(0x80);
}

SiemensS7TransMPIResetApplicationLayer::SiemensS7TransMPIResetApplicationLayer(
    TransactionHost& host, TagIdentification const& tag, MPIAppLayerParameters const& parameters,
    TaskQueueReq* request)
    : SiemensS7TransMPIConnection(host, tag, parameters, request)
{
    SetTransactionName(S7MPIFormat("Reset MPI App Layer Address %u", parameters.m_PLCAddress));
}

// Same first three bytes as the disconnect message; 05 01 in place of 80 makes it a reset.
void SiemensS7TransMPIResetApplicationLayer::BuildMessage(IOTxFrameBuffer& frame)
{
    frame.PutUint8(0x0C);
    frame.PutUint8(m_Parameters.m_DestinationConnection);
    frame.PutUint8(m_Parameters.m_SourceConnection);
    frame.PutUint8(0x05);
    frame.PutUint8(0x01);
}

// Our numbering restarts only once a reply has come, so an unanswered reset leaves it as it was.
// The reply's content is not examined, and without a message number object there is nothing to
// restart.
bool SiemensS7TransMPIResetApplicationLayer::AcceptConnectionReply(IORxFrame const&)
{
    if (m_Parameters.m_pMessageNumbers != nullptr)
        m_Parameters.m_pMessageNumbers->ResetMessageNumber(m_Parameters.m_PLCAddress);
    return true;
}
