#pragma once

// The driver kit's resource module and the ids of its texts.
#include "DriverKitExport.h"

class CZVModule;

enum DriverKitMessageId : unsigned {
    DK_MSG_TAG_BASE = 1,               // "Tag"
    DK_MSG_GROUP_DATA = 10,            // "Data"
    DK_MSG_GROUP_PROPERTIES = 11,      // "Properties"
    DK_MSG_GROUP_IDENTITY = 12,        // "Identity"
    DK_MSG_GROUP_ALARM_CONFIG = 13,    // "Alarm Configuration"
    DK_MSG_GROUP_HISTORIC_STORE = 14,  // "Historic Storage"
    DK_MSG_GROUP_SECURITY = 15,        // "Security"
    DK_MSG_TAG_NAME = 20,              // "The name of the tag."
    DK_MSG_TAG_DRIVER = 21,            // "The driver the tag belongs to."
    DK_MSG_TAG_TYPE_NAME = 22,         // "The name of the tag's type."
    DK_MSG_TAG_TYPE_LABEL = 23,        // "The description of the tag's type."
    DK_MSG_TAG_PARENT_FOLDER = 24,     // "The folder that holds the tag."
};

// English (1033) only. Constant-initialised.
extern DRIVERKIT_API CZVModule const g_DriverKitModule;
