/*
 * Finds a PLC's model name by trying up to three requests. Automatic polling starts with a read of
 * S7-200 system memory; errors there lead to the SZL read, and silence on that leads to a one-byte
 * read of the inputs. m_Method names the current request and links the builders with the reply
 * handlers: a handler that wants another attempt sets it if needed and returns false, while true
 * ends the transaction.
 */
#include "SiemensS7TransPollPLC.h"

#include "IORxFrame.h"
#include "SiemensS7DeviceErrors.h"
#include "TagCompletionCodes.h"
#include "ZVChar.h"

namespace {

constexpr uint8_t AreaS7200System = 0x03;
constexpr uint8_t AreaInputs = 0x81;
constexpr uint16_t S7200ModelBytes = 20;
constexpr unsigned int S7200ModelOffset = 4;
// User data, request, CPU functions (group 4), read SZL (subfunction 1).
constexpr unsigned char ReadSZLParameters[] = {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00};
constexpr uint16_t SZLModuleIdentification = 0x0111;
constexpr unsigned int SZLLengthOffset = 2;
constexpr uint16_t SZLReplyLength = 36;
constexpr unsigned int SZLModelOffset = 14;
constexpr unsigned int ModelBytes = 20;
constexpr unsigned int MinimumItemData = 4;
constexpr uint16_t InformationNotAvailable = 0xD406;
constexpr int ReasonNoReply = 2;

} // namespace

SiemensS7TransPollPLC::SiemensS7TransPollPLC(TransactionHost& host, TagIdentification const& tag,
                                             PDUProtocolParameters const& parameters,
                                             TransactionAllocatorUint16& allocator, int pollMethod,
                                             TaskQueueReq* request)
    : SiemensS7Transaction(parameters, allocator, host, tag, 1, request), m_ConstructedMethod(pollMethod)
{
    SetTransactionName("Query PLC Type");
}

// Replies change m_Method, so each run starts again from the constructed method and drops the
// previous run's model, flag and error count.
bool SiemensS7TransPollPLC::BeginTransaction(unsigned int)
{
    m_Method = m_ConstructedMethod == PollAutomatic ? PollS7200Model : m_ConstructedMethod;
    m_bIsS7200 = false;
    m_S7200HeaderErrors = 0;
    m_Model.clear();
    return true;
}

void SiemensS7TransPollPLC::BuildPDUParameters(IOTxFrameBuffer& frame)
{
    switch (m_Method) {
    case PollSZL:
        frame.PutBytes(ReadSZLParameters, sizeof ReadSZLParameters);
        break;
    case PollS7200Model:
        SiemensS7Request::PutSingleItem(frame, SiemensS7Request::FunctionRead, SiemensS7Request::TransportByte, S7200ModelBytes,
                                        SiemensS7ItemAddress(AreaS7200System, 0, 0), 0);
        break;
    // PollSimple and any unlisted method end up here. Only the fact of an answer matters, so one
    // byte is enough.
    default:
        SiemensS7Request::PutSingleItem(frame, SiemensS7Request::FunctionRead, SiemensS7Request::TransportByte, 1,
                                        SiemensS7ItemAddress(AreaInputs, 0, 0), 0);
        break;
    }
}

// Only the SZL read carries data. The length of 4 counts the two 16-bit words after it, the SZL
// number and the index.
void SiemensS7TransPollPLC::BuildPDUData(IOTxFrameBuffer& frame)
{
    if (m_Method != PollSZL)
        return;
    frame.PutUint8(SiemensS7Request::ItemSuccess);
    frame.PutUint8(SiemensS7Request::DataTransportOctets);
    SiemensS7Request::PutUint16(frame, 4);
    SiemensS7Request::PutUint16(frame, SZLModuleIdentification);
    SiemensS7Request::PutUint16(frame, 1);
}

// Trailing blanks are trimmed last so that those exposed by the two cuts go as well: "CPU 226",
// two blanks and a null become "CPU 226". Leading blanks stay, and the result may be empty.
void SiemensS7TransPollPLC::SetModel(std::string text)
{
    size_t const end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    if (text.size() >= ModelFieldSize)
        text.resize(ModelFieldSize - 1);
    while (!text.empty() && CZVChar::IsSpace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    m_Model = std::move(text);
}

// False means the transaction has already been failed, so the caller must return true without
// setting success. The S7-200 reply needs 4 + 20 = 24 bytes, the SZL reply 14 + 20 = 34.
bool SiemensS7TransPollPLC::ReadModel(IORxFrame const& data, unsigned int offset)
{
    if (data.GetLength() < offset + ModelBytes) {
        FailTransactionBecauseOfReplyFormatError("Model reply of %u bytes, %u expected", data.GetLength(),
                                                 offset + ModelBytes);
        return false;
    }
    std::string text;
    data.GetAsciiString(offset, ModelBytes, text);
    SetModel(std::move(text));
    return true;
}

bool SiemensS7TransPollPLC::ProcessReplyPDUData(IORxFrame const&, IORxFrame const& data)
{
    // The base handler is named explicitly: the override in this class would count a short reply
    // as an S7-200 header error and poll again.
    if (data.GetLength() < MinimumItemData)
        return SiemensS7Transaction::ProcessReplyPDUError(CompletionProtocolError,
                                    CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::PDUTooShort,
                                                           static_cast<int>(data.GetLength()), MinimumItemData));
    uint8_t const code = data.GetUint8(0);
    // This only logs; the switch below decides what the code means for each method.
    if (code < SiemensS7Request::ItemSuccess) {
        std::string text;
        CDeviceErrorS7RequestItem(code).GetErrorText(text);
        TransactionPrintLog(DriverLogTransactions, "Item error %s", text.c_str());
    }
    switch (m_Method) {
    case PollS7200Model:
        // An expected outcome on other PLCs, so it moves on to the SZL read instead of failing.
        if (code != SiemensS7Request::ItemSuccess) {
            TransactionPrintLog(DriverLogTransactions, "Not an S7-200 or a Logo!");
            m_Method = PollSZL;
            return false;
        }
        if (!ReadModel(data, S7200ModelOffset))
            return true;
        m_bIsS7200 = true;
        break;
    case PollSZL:
        // An item error or an unexpected SZL length still ends in success, with a substitute text
        // as the model: the PLC did answer. The length field is bytes 2 and 3, which the minimum
        // length check covers.
        if (code != SiemensS7Request::ItemSuccess)
            SetModel("Unknown PLC");
        else if (data.GetUint16BE(SZLLengthOffset) != SZLReplyLength)
            SetModel("Invalid response to SZL 0111h");
        else if (!ReadModel(data, SZLModelOffset))
            return true;
        break;
    // The item code is not considered here, since even a refusal shows that a PLC is there.
    default:
        SetModel("Unknown PLC");
        break;
    }
    SetCompletionCodeSuccess();
    return true;
}

bool SiemensS7TransPollPLC::ProcessReplyPDUError(uint8_t completionCode, CDeviceError const& error)
{
    // The type is checked along with the number, because the same number in another error class
    // would mean something else. The test comes before the method check, so this error ends the
    // poll with success under any method.
    if (error.GetErrorCode() == InformationNotAvailable && dynamic_cast<CDeviceErrorS7PDU const*>(&error) != nullptr) {
        TransactionPrintLog(DriverLogTransactions, "Reply error code is D406h - Model name not available.");
        SetModel("Model name not available");
        SetCompletionCodeSuccess();
        return true;
    }
    if (m_Method == PollS7200Model) {
        // A header error on the S7-200 read is tried once more, then the SZL
        // read follows.
        if (++m_S7200HeaderErrors > 1)
            m_Method = PollSZL;
        return false;
    }
    return SiemensS7Transaction::ProcessReplyPDUError(completionCode, error);
}

// Only silence on the SZL read leads to another method. Silence on the S7-200 read or on the
// simple read fails the transaction, and other reasons go to the base class.
bool SiemensS7TransPollPLC::ProcessReplyFailure(unsigned int step, int reason)
{
    if (reason != ReasonNoReply)
        return SiemensS7Transaction::ProcessReplyFailure(step, reason);
    if (m_Method == PollSZL) {
        TransactionPrintLog(DriverLogTransactions, "No response to Read SZL 0x111, try simpler polling method...");
        m_Method = PollSimple;
        return false;
    }
    FailTransaction(TagCompletionNoResponse, "No response");
    return true;
}
