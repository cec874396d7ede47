/*
 * Keeps the requesting machine, which it does not own, and the command id.
 */
#include "TagAsyncUrlRequest.h"

TagAsyncUrlRequest::TagAsyncUrlRequest(CVirtualMachineExec* machine, uint32_t commandId)
    : m_pMachine(machine), m_CommandId(commandId)
{
}

TagAsyncUrlRequest::~TagAsyncUrlRequest() = default;
