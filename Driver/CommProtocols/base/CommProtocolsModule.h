#pragma once

// The protocol stack's resource module. Its protocols log literal format
// strings; the table holds only the library's name.
#include "CommProtocolsExport.h"

class CZVModule;

enum CommProtocolsMessageId : unsigned {
    COMMPROTOCOLS_MSG_NAME = 101, // "Communication Protocols"
};

// English (1033) only; constant-initialised.
extern COMMPROTOCOLS_API CZVModule const g_CommProtocolsModule;
