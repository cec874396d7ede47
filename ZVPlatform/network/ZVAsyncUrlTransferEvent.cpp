/*
 * Supplies empty start and stop notifications, so an owner overrides only those it needs.
 */
#include "ZVAsyncUrlTransferEvent.h"

ZVAsyncUrlTransferEvent::~ZVAsyncUrlTransferEvent() = default;

void ZVAsyncUrlTransferEvent::OnAsyncUrlTransferThreadStart() {}

void ZVAsyncUrlTransferEvent::OnAsyncUrlTransferThreadStop() {}
