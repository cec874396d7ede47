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
    DK_MSG_DATA_POINT_ANALOG_SCALED = 40,  // "Scaled Analog Data Point"
    DK_MSG_TAG_NOT_FOUND = 851,        // "Tag '%s', not found."
    DK_MSG_TASK_NOT_RUNNING = 860,     // "Tag '%s', task not running."
    DK_MSG_COMMAND_ACCESS_DENIED = 869, // "Tag '%s', you do not have the access rights to execute '%s'."
    DK_MSG_REQUEST_EXCEPTION = 870,    // "Tag '%s', the request failed: %s"
    DK_MSG_ARGUMENT_MISSING = 871,     // "Tag '%s', command '%s': argument %u is missing."
    DK_MSG_COMMAND_NOT_SUPPORTED = 872, // "Tag '%s', the command '%s' is not supported."
    DK_MSG_VALUE_OUTSIDE_SCALE = 873,  // "Tag '%s', command '%s': the value %s is outside the scale %s to %s."
    DK_MSG_CONTROLS_NOT_ALLOWED = 874, // "Tag '%s', command '%s': the tag does not allow writes to its data source."
    DK_MSG_TAG_CONFIG_ERROR = 875,     // "Tag '%s', command '%s': configuration error %d: %s."
    DK_MSG_TAG_BLOCK_READ_ONLY = 876,  // "Tag properties are read only here: a tag's value is written through its write command."
    // Descriptions of the kit's properties and run-time fields, also their
    // ids within a tag: kept apart from the ids drivers give theirs.
    DK_MSG_PROP_HISTORIC_ENABLE = 4000,           // "Whether the tag's values are stored in the historian."
    DK_MSG_PROP_TEMPORARY_TREND_INTERVAL = 4001,  // "The time span a client's temporary trend of the tag shows."
    DK_MSG_PROP_UNITS = 4002,                     // "The units of the tag's value."
    DK_MSG_PROP_MIN_SCALE = 4003,                 // "The minimum of the tag's scale."
    DK_MSG_PROP_MAX_SCALE = 4004,                 // "The maximum of the tag's scale."
    DK_MSG_PROP_DISPLAY_DIGITS = 4005,            // "The number of digits shown of the tag's value."
    DK_MSG_PROP_DISPLAY_FORMAT = 4006,            // "The number format to use when displaying the tag's value."
    DK_MSG_PROP_TEXT_STATE0 = 4007,               // "The text shown for the value FALSE."
    DK_MSG_PROP_TEXT_STATE1 = 4008,               // "The text shown for the value TRUE."
    DK_MSG_FIELD_VALUE = 4020,                    // "The value of the tag."
    DK_MSG_FIELD_UNFORCED_VALUE = 4021,           // "The value of the data source while the tag is forced."
    DK_MSG_FIELD_FORCED = 4022,                   // "Whether the tag is forced to a value."
    DK_MSG_FIELD_UNFORCED_QUALITY = 4023,         // "The quality of the data source while the tag is forced."
    DK_MSG_FIELD_UNFORCED_TIMESTAMP = 4024,       // "The timestamp of the data source while the tag is forced."
    DK_MSG_FIELD_CONFIG_ERROR_CODE = 4025,        // "The configuration error of the tag; 0 for none."
    DK_MSG_FIELD_STATUS_COLOR = 4026,             // "The colour that shows the state of the tag."
    DK_MSG_FIELD_LAST_CHANGE_TIME = 4027,         // "When the value of the tag last changed."
    DK_MSG_FIELD_VALUE_LIMITED = 4028,            // "Whether the last value was limited to the tag's scale or range."
    DK_MSG_FIELD_BLINK_COLOR = 4029,              // "The colour of the blinking state of the value."
    DK_MSG_FIELD_UNFORCED_BLINK_COLOR = 4030,     // "The colour of the blinking state of the data source's value."
    DK_MSG_FIELD_BLINK_STATE = 4031,              // "Whether the value's state is in its blink phase."
    DK_MSG_FIELD_UNFORCED_BLINK_STATE = 4032,     // "Whether the data source's state is in its blink phase."
};

// English (1033) only. Constant-initialised.
extern DRIVERKIT_API CZVModule const g_DriverKitModule;
