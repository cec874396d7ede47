/*
 * Builds a URL request that carries either a virtual machine and command id or a tag's
 * identification.
 */
#include "TagAsyncUrlRequest.h"

TagAsyncUrlRequest::TagAsyncUrlRequest(CVirtualMachineExec* machine, uint32_t commandId)
    : m_pMachine(machine), m_CommandId(commandId)
{
}

TagAsyncUrlRequest::TagAsyncUrlRequest(CBaseTag const& tag) : m_bForTag(true), m_Tag(tag.GetIdentification()) {}

TagAsyncUrlRequest::~TagAsyncUrlRequest() = default;
