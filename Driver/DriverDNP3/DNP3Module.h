#pragma once

// The DNP3 plug-in's resource module and the ids of its texts. Property
// description ids (6300-6326) are listed in the table beside their texts.
#include "DriverDNP3Export.h"

class CZVModule;

enum DNP3MessageId : unsigned {
    DNP3_MSG_CHANNEL_SERIAL = 101,          // "DNP3 Serial channel"
    DNP3_MSG_CHANNEL_TCP = 102,             // "DNP3 TCP/IP channel"
    DNP3_MSG_OUTSTATION = 103,              // "DNP3 Outstation"
    DNP3_MSG_GROUP_CLASS1 = 110,            // "Class 1 Data"
    DNP3_MSG_GROUP_CLASS2 = 111,            // "Class 2 Data"
    DNP3_MSG_GROUP_CLASS3 = 112,            // "Class 3 Data"
    DNP3_MSG_GROUP_DATA_LINK = 113,         // "DNP3 Data Link"
    DNP3_MSG_GROUP_INTEGRITY = 114,         // "Integrity Poll"
    DNP3_MSG_GROUP_CONNECTION = 115,        // "DNP3 Connection"
    DNP3_MSG_GROUP_ADDRESS = 116,           // "DNP3 Address"
    DNP3_MSG_CMD_POLL_DATA_CLASS = 126,     // "Poll Data Class"
    DNP3_MSG_FILE_PENDING_WRITES = 134,     // "Pending download queue"
    DNP3_MSG_CMD_WRITE_FILE = 135,          // "Write File"
    DNP3_MSG_CMD_TRIGGER_POLL = 136,        // "Trigger poll data class"
    DNP3_MSG_WRITE_REQUESTED = 137,         // "Write file '%s' to outstation requested"
    DNP3_MSG_WRITE_STARTED = 138,           // "Write file '%s' to outstation started"
    DNP3_MSG_WRITE_SUCCEEDED = 139,         // "... succeeded, %d bytes written"
    DNP3_MSG_WRITE_FAILED = 140,            // "... failed: %s"
    DNP3_MSG_CMD_ACTIVATE = 141,            // "Activate Configuration"
    DNP3_MSG_CMD_WRITE_ACTIVATE = 142,      // "Write File and Activate Configuration"
    DNP3_MSG_ACTIVATE_SUCCEEDED = 143,      // "Activate configuration '%s' succeeded"
    DNP3_MSG_ACTIVATE_FAILED = 144,         // "Activate configuration '%s' failed: %s"
    DNP3_MSG_CMD_WRITE_CANCEL = 145,        // "Cancel Pending File Writes"
    DNP3_MSG_WRITE_CANCELLED = 146,         // "Write file '%s' to outstation cancelled"
    DNP3_MSG_CMD_READ_FILE = 147,           // "Read File"
    DNP3_MSG_CONFIRM_NEVER = 150,           // "Never"
    DNP3_MSG_CONFIRM_LARGE = 151,           // "For large messages"
    DNP3_MSG_CONFIRM_ALL = 152,             // "For all messages"
    DNP3_MSG_END_POINT_INITIATING = 153,    // "Initiating"
    DNP3_MSG_END_POINT_LISTENING = 154,     // "Listening"
    DNP3_MSG_POLL_SOLICITED = 155,          // "Solicited"
    DNP3_MSG_POLL_UNSOLICITED = 156,        // "Unsolicited"
    DNP3_MSG_POLL_BOTH = 157,               // "Solicited & Unsolicited"
    DNP3_MSG_CONTROL_SELECT_OPERATE = 158,  // "Select & Operate"
    DNP3_MSG_CONTROL_DIRECT_OPERATE = 159,  // "Direct Operate"
    DNP3_MSG_INVALID_POINT = 1200,          // "Invalid Point."
    DNP3_MSG_CANNOT_WRITE_TYPE = 1201,      // "Write failed.  Cannot write a '%s' value to a '%s'."
    DNP3_MSG_WRITE_NOT_SUPPORTED = 1202,    // "Write operation not yet supported."
    DNP3_MSG_CLASS_MASK_INVALID = 1203,     // "Class mask 16#%X not valid. ..."
    DNP3_MSG_TARGET_FILE_BLANK = 1204,      // "The target file name cannot be blank."
    DNP3_MSG_ACTIVATION_TYPE_INVALID = 1205,  // "Activation Type '%d', invalid."
    DNP3_MSG_NO_CONFIGURATION_NAME = 1206,  // "No configuration name provided."
    DNP3_MSG_CONFIGURATION_NAME_TOO_LONG = 1207,  // "The configuration name is longer than 255 bytes."
};

// English (1033). Constant-initialised: usable from any static initialiser.
extern CZVModule const g_DriverDNP3Module;
