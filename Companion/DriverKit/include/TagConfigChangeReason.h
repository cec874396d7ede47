#pragma once

// Why a run-time tag is given its configuration.
#include <cstdint>

enum TagConfigChangeReason : uint8_t {
    TagConfigChangeStartup = 0,            // created when the server starts
    TagConfigChangeFirstParentChange = 1,  // first parent change after start
    TagConfigChangePasteImportRestore = 2, // paste, import or restore
    TagConfigChangeTemplateFolder = 3,     // created in a folder linked to a template
    TagConfigChangeClientCreate = 4,       // created by a client's edit
    TagConfigChangeClientEdit = 5,         // configuration changed by a client
    TagConfigChangeDeleteAll = 6,          // every tag deleted at once (the stop, a restore)
};
