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
    DK_MSG_TAG_BASE_DATA = 30,         // "Tag Data"
    DK_MSG_DATA_POINT = 31,            // "Data Point"
    DK_MSG_DATA_POINT_ANALOG = 32,     // "Analog Data Point"
    DK_MSG_DATA_POINT_DIGITAL = 33,    // "Digital Data Point"
    DK_MSG_DATA_POINT_DWORD = 34,      // "Double Word Data Point"
    DK_MSG_DATA_POINT_LWORD = 35,      // "Long Word Data Point"
    DK_MSG_DATA_POINT_STRING = 36,     // "String Data Point"
    DK_MSG_DATA_POINT_WORD = 37,       // "Word Data Point"
    DK_MSG_ALARM = 38,                 // "Alarm"
    DK_MSG_CHANNEL = 39,               // "Channel"
    DK_MSG_TAG_NOT_FOUND = 851,        // "Tag '%s', not found."
    DK_MSG_TASK_NOT_RUNNING = 860,     // "Tag '%s', task not running."
    DK_MSG_COMMAND_ACCESS_DENIED = 869, // "Tag '%s', you do not have the access rights to execute '%s'."
    DK_MSG_REQUEST_EXCEPTION = 870,    // "Tag '%s', the request failed: %s"
    DK_MSG_ARGUMENT_MISSING = 871,     // "Tag '%s', command '%s': argument %u is missing."
};

// English (1033) only. Constant-initialised.
extern DRIVERKIT_API CZVModule const g_DriverKitModule;
