// The handler operations that an implementer overrides only when it needs them.
#include "CommMessageHandler.h"

void CCommMessageHandler::ProcessRxKeepalive() {}

void CCommMessageHandler::TxMessageComplete(int, unsigned int) {}

void CCommMessageHandler::TxMessageFailed(int) {}

void CCommMessageHandler::OnLogicalLinkDown(bool) {}

void CCommMessageHandler::ReportCommunicationError(CommunicationErrorType) {}

void CCommMessageHandler::ReportDiscardedBytes(int) {}
