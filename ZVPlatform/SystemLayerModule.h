#pragma once

// The system layer's resource module and the ids of its messages.
#include "ZVPlatformExport.h"

class CZVModule;

// Message ids of the system layer (used by the URL transfer option parser).
enum SystemLayerMessageId : unsigned {
    ZVSYS_MSG_UNEXPECTED_OPTION = 50,      // "Unexpected option '%s'."
    ZVSYS_MSG_INVALID_OPTION = 51,         // "Invalid option '%s'."
    ZVSYS_MSG_MISSING_OPTION_VALUE = 52,   // "Command option '%s', missing parameter value."
    ZVSYS_MSG_INVALID_INTEGER = 53,        // "Invalid integer '%s'."
};

// The library's one module; constant-initialised, so it may be used from any
// static initialiser and lives as long as the library is loaded.
ZVPLATFORM_API CZVModule const& GetSystemLayerModule();
