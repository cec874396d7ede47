/*
 * Describes the bodies of the hello, acknowledge and error messages as field tables and ties each
 * table to its struct through TypeInfo. The binary encoding carries no field names, so the order
 * of a table has to be the order of the fields on the wire. Hello and acknowledge share their
 * first five fields; only hello goes on with the endpoint URL.
 */
#include "OpcUAHelloMessages.h"

#include "BinaryInput.h"

namespace {

OpcUAFieldDescriptor const g_HelloRequestFields[] = {
    UAField<&OpcUAHelloRequest::m_ProtocolVersion>("ProtocolVersion"),
    UAField<&OpcUAHelloRequest::m_ReceiveBufferSize>("ReceiveBufferSize"),
    UAField<&OpcUAHelloRequest::m_SendBufferSize>("SendBufferSize"),
    UAField<&OpcUAHelloRequest::m_MaxMessageSize>("MaxMessageSize"),
    UAField<&OpcUAHelloRequest::m_MaxChunkCount>("MaxChunkCount"),
    UAField<&OpcUAHelloRequest::m_EndpointUrl>("EndpointUrl"),
};

OpcUAFieldDescriptor const g_HelloResponseFields[] = {
    UAField<&OpcUAHelloResponse::m_ProtocolVersion>("ProtocolVersion"),
    UAField<&OpcUAHelloResponse::m_ReceiveBufferSize>("ReceiveBufferSize"),
    UAField<&OpcUAHelloResponse::m_SendBufferSize>("SendBufferSize"),
    UAField<&OpcUAHelloResponse::m_MaxMessageSize>("MaxMessageSize"),
    UAField<&OpcUAHelloResponse::m_MaxChunkCount>("MaxChunkCount"),
};

// m_Error is a plain uint32_t, so its codec is named to have it treated as a status code.
OpcUAFieldDescriptor const g_ErrorMessageFields[] = {
    UAField<&OpcUAErrorMessage::m_Error, OpcUAStatusCodeCodec>("Error"),
    UAField<&OpcUAErrorMessage::m_Reason>("Reason"),
};

} // namespace

OpcUATypeInfo const OpcUAHelloRequest::TypeInfo = UATypeInfo<OpcUAHelloRequest>("Hello", g_HelloRequestFields);
OpcUATypeInfo const OpcUAHelloResponse::TypeInfo = UATypeInfo<OpcUAHelloResponse>("Acknowledge", g_HelloResponseFields);
OpcUATypeInfo const OpcUAErrorMessage::TypeInfo = UATypeInfo<OpcUAErrorMessage>("Error", g_ErrorMessageFields);

bool OpcUAHelloResponse::LoadHelloResponse(CBinaryInput& in)
{
    // Fields read before the input ran out may already be overwritten, so the values are of no use
    // after false.
    try {
        LoadUAItem(in);
        return true;
    } catch (CBinaryInput::EOFException const&) {
        return false;
    }
}
