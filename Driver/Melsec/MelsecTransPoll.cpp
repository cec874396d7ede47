// The polls of a device and the serial model query of auto-detection.
#include "DeviceError.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MelsecTransactions.h"
#include "MessageHintsSend.h"

#include <cstdio>
#include <string>

namespace {

// Writes the characters without the terminating zero.
void PutPollText(IOTxFrameBuffer& frame, char const* text)
{
    for (; *text != '\0'; ++text)
        frame.PutUint8(static_cast<unsigned char>(*text));
}

std::string ErrorTextOf(CDeviceError const& error)
{
    std::string text;
    error.GetErrorText(text);
    return text;
}

} // namespace

CMelsecTransPollDevice::CMelsecTransPollDevice(TransactionHost& host, TagIdentification const& tag,
                                               MelsecPLCParameters const& plc, TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 2, request), m_PLC(plc)
{}

// Returning true ends the transaction, so reply handlers can return this call directly; false from
// them means another step follows.
bool CMelsecTransPollDevice::Succeed()
{
    SetCompletionCodeSuccess();
    return true;
}

// --- Ethernet poll --------------------------------------------------------------------

MelsecTransPollDevice1E3E::MelsecTransPollDevice1E3E(TransactionHost& host, TagIdentification const& tag,
                                                     MelsecPLCParameters const& plc, bool discover,
                                                     TaskQueueReq* request)
    : CMelsecTransPollDevice(host, tag, plc, request)
{
    // Over Ethernet, discover changes only the name; the steps are the same.
    SetTransactionName(discover ? "Discover PLC" : "Poll PLC");
}

bool MelsecTransPollDevice1E3E::BeginTransaction(unsigned int requestNumber)
{
    // Each start goes back to the 1E step, so a transaction begun again does not resume at the 3E
    // request where it stopped.
    m_Step = 0;
    return CMelsecTransPollDevice::BeginTransaction(requestNumber);
}

void MelsecTransPollDevice1E3E::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (m_Step == 0)
        BuildUdpBinaryRequest1E(0x15, m_PLC.pcNumber, frame, hints);
    else
        BuildUdpBinaryRequest3E(m_PLC.pcNumber, frame, hints);
}

void MelsecTransPollDevice1E3E::BuildUdpBinaryCharacterAreaA(unsigned char, MelsecUDPFrameFormat format,
                                                             IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // 1E model-code read: no character area. 3E: read the CPU model name.
    if (format == MelsecUDPFrame3E) {
        frame.PutUint16LE(0x0101);
        frame.PutUint16LE(0x0000);
    }
}

bool MelsecTransPollDevice1E3E::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                  unsigned int&)
{
    return ProcessUdpBinaryReply(frame);
}

bool MelsecTransPollDevice1E3E::ProcessUdpBinaryNormalResponse(unsigned char, IORxFrame const& data)
{
    m_bGotNewDeviceIdentity = true;
    if (m_Step == 0) {
        m_Identity.Process1EReadModelCodeReply(data);
        m_Identity.IdentifyCPUModelByACompatibleModelCode(false);
        // An FX is finished after the 1E reply. Any other scheme goes on to the 3E request, whose
        // reply is added to the same identity.
        if (m_Identity.GetAddressSchemeType() != CMelsecDeviceIdentity::SchemeFX) {
            m_Step = 1;
            return false;
        }
        return Succeed();
    }
    m_Identity.Process3C3EReadCPUModelCommandReply(data, false);
    return Succeed();
}

bool MelsecTransPollDevice1E3E::ProcessUdpBinaryErrorResponse(unsigned char, CDeviceError const& error)
{
    // A refused 1E read is not a failure, since the PLC may still understand 3E. The identity
    // stays untouched until that second answer.
    if (m_Step == 0) {
        m_Step = 1;
        return false;
    }
    m_bGotNewDeviceIdentity = true;
    // A refusal of the 3E read still proves that the PLC is there, so the poll succeeds. The error
    // code goes into the identity, and if the identity then rules out the 3C and 3E commands, the
    // model is worked out from the compatible model code instead.
    m_Identity.Process3C3EReadCPUModelCommandReplyError(error.GetErrorCode());
    if (!m_Identity.SupportsQnACompatible3Cor3ECommands())
        m_Identity.IdentifyCPUModelByACompatibleModelCode(false);
    return Succeed();
}

bool MelsecTransPollDevice1E3E::ProcessMelsecMalformedReply(char const* what)
{
    // Unlike an error reply, a reply that cannot be parsed fails the poll, and the device then
    // goes off line.
    FailTransactionBecauseOfReplyFormatError("%s", what);
    return true;
}

// --- serial poll ----------------------------------------------------------------------

CMelsecTransPollDeviceSerial::CMelsecTransPollDeviceSerial(TransactionHost& host, TagIdentification const& tag,
                                                           MelsecProtocolParameters const& protocol,
                                                           MelsecPLCParameters const& plc, bool discover,
                                                           TaskQueueReq* request)
    : CMelsecTransPollDevice(host, tag, plc, request), CMelsecProtocolSerial(protocol), m_bDiscover(discover)
{
    // Even a ten-digit number makes only 27 characters, so 40 bytes leave room for the terminator.
    char name[40];
    std::snprintf(name, sizeof name, "Poll PLC Station %u", static_cast<unsigned int>(plc.station));
    SetTransactionName(name);
}

bool CMelsecTransPollDeviceSerial::BeginTransaction(unsigned int requestNumber)
{
    // The configured type picks the entry step. An FX runs 5, 6, 1, 2 and an A series starts at 1;
    // both add 3 and 4 when the model code alone does not settle the model. Any other type takes a
    // single step: 7 reads the model when discovering, 8 is a loopback that only checks the link.
    switch (m_PLC.plcType) {
    case 0:
        m_Step = 5;
        break;
    case 1:
        m_Step = 1;
        break;
    default:
        m_Step = m_bDiscover ? 7 : 8;
        break;
    }
    return CMelsecTransPollDevice::BeginTransaction(requestNumber);
}

void CMelsecTransPollDeviceSerial::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                     MessageHintsSend& hints)
{
    // Steps 2, 4 and 6 acknowledge the reply just received, so each must directly follow its
    // query. Queries 1, 3 and 5 go out in 1C frames, 7 and 8 in 3C frames.
    if (m_Step == 2 || m_Step == 4 || m_Step == 6)
        BuildSerialAsciiAck1C(step, m_PLC.station, m_PLC.pcNumber, frame, hints);
    else
        BuildSerialAsciiRequest(m_Step >= 7 ? MelsecAsciiFrame3C : MelsecAsciiFrame1C, step, m_PLC.station,
                                m_PLC.pcNumber, frame, hints);
}

void CMelsecTransPollDeviceSerial::BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat, IOTxFrameBuffer& frame,
                                                                  MessageHintsSend&)
{
    switch (m_Step) {
    case 1:
        PutPollText(frame, "PC0");
        break;
    case 3:
        PutPollText(frame, "PU0");
        break;
    case 5:
        PutPollText(frame, "WR0D800102");
        break;
    case 7:
        PutPollText(frame, "01010000");
        break;
    default:
        PutPollText(frame, "0619000000003ABC");
        break;
    }
}

bool CMelsecTransPollDeviceSerial::ProcessReplyFrame(unsigned int, MessageHintsReceive const&,
                                                     IORxFrame const& frame, unsigned int&)
{
    return ProcessSerialAsciiReply(frame);
}

// Turns the step into the handler's result: StepDone completes the poll with success, while any
// other step returns false and the next request is built from it.
bool CMelsecTransPollDeviceSerial::AfterStep()
{
    if (m_Step != StepDone)
        return false;
    return Succeed();
}

bool CMelsecTransPollDeviceSerial::ProcessSerialAsciiNormalResponse(IORxFrame const& data)
{
    switch (m_Step) {
    case 1:
        m_bGotNewDeviceIdentity = true;
        m_Identity.ProcessPCCommandReply(data);
        m_Step = 2;
        break;
    case 2:
        // The code from the PC reply may already settle the model; if it does not, PU is asked
        // next.
        if (m_Identity.IdentifyCPUModelByACompatibleModelCode(true)) {
            m_bGotNewDeviceIdentity = true;
            m_Step = StepDone;
        } else {
            m_Step = 3;
        }
        break;
    case 3:
        m_bGotNewDeviceIdentity = true;
        m_Identity.ProcessPUCommandReply(data);
        m_Step = 4;
        break;
    case 4:
        m_Identity.IdentifyCPUModelByPUCommandResponse();
        m_bGotNewDeviceIdentity = true;
        m_Step = StepDone;
        break;
    case 5:
        m_bGotNewDeviceIdentity = true;
        m_Identity.ProcessWRD8001CommandReply(data);
        TransactionPrintLog(DriverLogTransactions, "FX ModelCode %d, Firmware v%d.%d",
                            static_cast<int>(m_Identity.GetFXModelCode()),
                            static_cast<int>(m_Identity.GetFXFirmwareMajorVersion()),
                            static_cast<int>(m_Identity.GetFXFirmwareMinorVersion()));
        m_Step = 6;
        break;
    case 6:
        // Once the FX version is read and acknowledged, the poll goes on with the PC query, as for
        // an A series.
        m_Step = 1;
        break;
    case 7:
        m_bGotNewDeviceIdentity = true;
        m_Identity.Process3C3EReadCPUModelCommandReply(data, true);
        m_Step = StepDone;
        break;
    // The loopback reply does not set the identity flag, so the device keeps the model it knew.
    default:
        m_Step = StepDone;
        break;
    }
    return AfterStep();
}

// A refusal ends the poll with success at whatever step it comes, because the PLC has answered. An
// FX that refuses step 5 is therefore not asked for PC. What earlier steps learnt is kept: if step
// 1 is refused after step 5, the version read in step 5 still reaches the device.
bool CMelsecTransPollDeviceSerial::ProcessSerialAsciiErrorResponse(CDeviceError const& error)
{
    switch (m_Step) {
    case 1:
        TransactionPrintLog(DriverLogTransactions, "Device does not support PC command");
        break;
    case 3:
        TransactionPrintLog(DriverLogTransactions, "Device does not support PU command");
        break;
    case 5:
        TransactionPrintLog(DriverLogTransactions, "Device does not support WR command");
        break;
    case 7:
        m_bGotNewDeviceIdentity = true;
        m_Identity.Process3C3EReadCPUModelCommandReplyError(error.GetErrorCode());
        break;
    case 8:
        TransactionPrintLog(DriverLogTransactions, "Device did not accept loopback check");
        break;
    default:
        break;
    }
    m_Step = StepDone;
    return AfterStep();
}

bool CMelsecTransPollDeviceSerial::ProcessMelsecMalformedReply(char const* what)
{
    FailTransactionBecauseOfReplyFormatError("%s", what);
    return true;
}

// --- serial model query ---------------------------------------------------------------

CMelsecTransSerialQueryModel::CMelsecTransSerialQueryModel(TransactionHost& host, TagIdentification const& tag,
                                                           MelsecProtocolParameters const& protocol, uint8_t station,
                                                           uint8_t pcNumber, bool askCPUModel)
    : CChannelTrans(host, tag, 1), CMelsecProtocolSerial(protocol), m_Station(station), m_PCNumber(pcNumber),
      m_bAskCPUModel(askCPUModel)
{
    SetTransactionName("Query Model");
}

bool CMelsecTransSerialQueryModel::BeginTransaction(unsigned int requestNumber)
{
    // Clears what a former run left, so the same object can be started again without reporting an
    // old model as found.
    m_Step = 0;
    m_bFound = false;
    m_bCPUModelUnanswered = false;
    m_Identity.ResetIdentity();
    return CChannelTrans::BeginTransaction(requestNumber);
}

void CMelsecTransSerialQueryModel::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                     MessageHintsSend& hints)
{
    // Steps 3 and 5 acknowledge the PC and PU replies. Step 1 alone uses the 3C frame; the other
    // queries are 1C.
    if (m_Step == 3 || m_Step == 5)
        BuildSerialAsciiAck1C(step, m_Station, m_PCNumber, frame, hints);
    else
        BuildSerialAsciiRequest(m_Step == 1 ? MelsecAsciiFrame3C : MelsecAsciiFrame1C, step, m_Station, m_PCNumber,
                                frame, hints);
}

void CMelsecTransSerialQueryModel::BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat, IOTxFrameBuffer& frame,
                                                                  MessageHintsSend&)
{
    switch (m_Step) {
    case 0:
        // The station follows as four hex digits, so station 5 gives TT0040005.
        PutPollText(frame, "TT004");
        frame.Put4HexDigits(m_Station);
        break;
    case 1:
        PutPollText(frame, "01010000");
        break;
    case 2:
        PutPollText(frame, "PC0");
        break;
    default:
        PutPollText(frame, "PU0");
        break;
    }
}

bool CMelsecTransSerialQueryModel::Found()
{
    TransactionPrintLog(DriverLogTransactions, "Found %s", m_Identity.GetModelName().c_str());
    m_bFound = true;
    SetCompletionCodeSuccess();
    return true;
}

bool CMelsecTransSerialQueryModel::NotFound()
{
    // Step 6 is an end state: a further reply would reach the default case of ProcessReplyFrame
    // and give the same failure.
    m_Step = 6;
    FailTransaction(TagCompletionDeviceNotRecognised, "No MELSEC device");
    return true;
}

bool CMelsecTransSerialQueryModel::ProcessReplyFrame(unsigned int, MessageHintsReceive const&,
                                                     IORxFrame const& frame, unsigned int&)
{
    switch (m_Step) {
    case 0:
        // The TT reply decides whether a MELSEC device is there at all, and failing it ends the
        // query at once. The later steps find out which model it is.
        if (!ProcessSerialAsciiReply1C(frame))
            return NotFound();
        TransactionPrintLog(DriverLogTransactions, "Found device at address %u", static_cast<unsigned int>(m_Station));
        m_Step = m_bAskCPUModel ? 1 : 2;
        return false;
    case 1:
        // When the 3C read brings no usable reply, the query falls back to the 1C commands instead
        // of failing.
        if (ProcessSerialAsciiReply3C(frame))
            return Found();
        m_Step = 2;
        return false;
    case 2:
        // The return value is not used: even a refused PC command goes on to the acknowledgement,
        // and step 3 judges by what the identity holds.
        ProcessSerialAsciiReply1C(frame);
        m_Step = 3;
        return false;
    case 3:
        if (m_Identity.IdentifyCPUModelByACompatibleModelCode(true))
            return Found();
        m_Step = 4;
        return false;
    case 4:
        // An empty frame is not parsed, but the query still moves on to step 5.
        if (frame.GetLength() != 0)
            ProcessSerialAsciiReply1C(frame);
        m_Step = 5;
        return false;
    case 5:
        // The result is found either way: step 0 has already proved the device, so an unsettled
        // model does not undo it.
        m_Identity.IdentifyCPUModelByPUCommandResponse();
        return Found();
    default:
        return NotFound();
    }
}

bool CMelsecTransSerialQueryModel::ProcessReplyFailure(unsigned int step, int reason)
{
    if (reason != 2)
        return CChannelTrans::ProcessReplyFailure(step, reason);
    unsigned int const station = m_Station;
    switch (m_Step) {
    case 0:
        TransactionPrintLog(DriverLogTransactions, "No response to TT command at address %u", station);
        break;
    case 1:
        TransactionPrintLog(DriverLogTransactions, "No response to QnA Read CPU command at address %u", station);
        // Silence on the 3C query is not final, since a device that knows only 1C frames may
        // ignore it. The query goes on with PC, and the flag records that step 1 got no answer.
        // Silence at the other steps fails the transaction.
        m_bCPUModelUnanswered = true;
        m_Step = 2;
        return false;
    case 2:
        TransactionPrintLog(DriverLogTransactions, "No response to PC command at address %u", station);
        break;
    default:
        break;
    }
    m_Step = 6;
    FailTransaction(TagCompletionNoResponse, "No response");
    return true;
}

// Only fills the identity; ProcessReplyFrame moves the steps on, unlike in the serial poll, where
// this handler does both.
bool CMelsecTransSerialQueryModel::ProcessSerialAsciiNormalResponse(IORxFrame const& data)
{
    switch (m_Step) {
    case 0:
        m_Identity.ProcessTTCommandReply();
        break;
    case 1:
        m_Identity.Process3C3EReadCPUModelCommandReply(data, true);
        TransactionPrintLog(DriverLogTransactions, "Device code = 0x%X, Name = '%s'",
                            static_cast<unsigned int>(m_Identity.GetDeviceCode()),
                            m_Identity.GetModelNameFromPLC().c_str());
        break;
    case 2:
        m_Identity.ProcessPCCommandReply(data);
        TransactionPrintLog(DriverLogTransactions, "Device code = 0x%X",
                            static_cast<unsigned int>(m_Identity.GetDeviceCode()));
        break;
    case 4:
        m_Identity.ProcessPUCommandReply(data);
        TransactionPrintLog(DriverLogTransactions, "Device code = 0x%X, Name = '%s'",
                            static_cast<unsigned int>(m_Identity.GetDeviceCode()),
                            m_Identity.GetModelNameFromPLC().c_str());
        break;
    default:
        break;
    }
    return true;
}

bool CMelsecTransSerialQueryModel::ProcessSerialAsciiErrorResponse(CDeviceError const& error)
{
    TransactionPrintLog(DriverLogTransactions, "Device responds with: %s", ErrorTextOf(error).c_str());
    // Only the error code of the 3C model read goes into the identity; refusals of the other
    // commands are just logged.
    if (m_Step == 1)
        m_Identity.Process3C3EReadCPUModelCommandReplyError(error.GetErrorCode());
    return true;
}
