// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "DNP3Module.h"

#include "ZVModule.h"

namespace {

// Each row pairs an id with its text, and the symbolic ids take their numbers from the enum in
// DNP3Module.h, so changing a value there can break the ordering here: a new id 148 belongs
// between DNP3_MSG_CMD_READ_FILE (147) and DNP3_MSG_CONFIRM_NEVER (150). Texts with %s, %d or %X
// are formats whose placeholders must keep matching the arguments in number, order and type;
// DNP3_MSG_WRITE_SUCCEEDED, for example, needs a string and then an integer. The 6300 rows have no
// enum names: DNP3TagChannel.cpp passes 6306 and 6316 to 6318 as bare numbers, so renumbering a
// row here compiles but leaves the property pointing at another text or none.
constexpr CZVModule::ResourceString g_DNP3StringsEnglishUS[] = {
    {DNP3_MSG_CHANNEL_SERIAL, "DNP3 Serial channel"},
    {DNP3_MSG_CHANNEL_TCP, "DNP3 TCP/IP channel"},
    {DNP3_MSG_OUTSTATION, "DNP3 Outstation"},
    {DNP3_MSG_GROUP_CLASS1, "Class 1 Data"},
    {DNP3_MSG_GROUP_CLASS2, "Class 2 Data"},
    {DNP3_MSG_GROUP_CLASS3, "Class 3 Data"},
    {DNP3_MSG_GROUP_DATA_LINK, "DNP3 Data Link"},
    {DNP3_MSG_GROUP_INTEGRITY, "Integrity Poll"},
    {DNP3_MSG_GROUP_CONNECTION, "DNP3 Connection"},
    {DNP3_MSG_GROUP_ADDRESS, "DNP3 Address"},
    {DNP3_MSG_CMD_POLL_DATA_CLASS, "Poll Data Class"},
    {DNP3_MSG_FILE_PENDING_WRITES, "Pending download queue"},
    {DNP3_MSG_CMD_WRITE_FILE, "Write File"},
    {DNP3_MSG_CMD_TRIGGER_POLL, "Trigger poll data class"},
    {DNP3_MSG_WRITE_REQUESTED, "Write file '%s' to outstation requested"},
    {DNP3_MSG_WRITE_STARTED, "Write file '%s' to outstation started"},
    {DNP3_MSG_WRITE_SUCCEEDED, "Write file '%s' to outstation succeeded, %d bytes written"},
    {DNP3_MSG_WRITE_FAILED, "Write file '%s' to outstation failed: %s"},
    {DNP3_MSG_CMD_ACTIVATE, "Activate Configuration"},
    {DNP3_MSG_CMD_WRITE_ACTIVATE, "Write File and Activate Configuration"},
    {DNP3_MSG_ACTIVATE_SUCCEEDED, "Activate configuration '%s' succeeded"},
    {DNP3_MSG_ACTIVATE_FAILED, "Activate configuration '%s' failed: %s"},
    {DNP3_MSG_CMD_WRITE_CANCEL, "Cancel Pending File Writes"},
    {DNP3_MSG_WRITE_CANCELLED, "Write file '%s' to outstation cancelled"},
    {DNP3_MSG_CMD_READ_FILE, "Read File"},
    {DNP3_MSG_CONFIRM_NEVER, "Never"},
    {DNP3_MSG_CONFIRM_LARGE, "For large messages"},
    {DNP3_MSG_CONFIRM_ALL, "For all messages"},
    {DNP3_MSG_END_POINT_INITIATING, "Initiating"},
    {DNP3_MSG_END_POINT_LISTENING, "Listening"},
    {DNP3_MSG_POLL_SOLICITED, "Solicited"},
    {DNP3_MSG_POLL_UNSOLICITED, "Unsolicited"},
    {DNP3_MSG_POLL_BOTH, "Solicited & Unsolicited"},
    {DNP3_MSG_CONTROL_SELECT_OPERATE, "Select & Operate"},
    {DNP3_MSG_CONTROL_DIRECT_OPERATE, "Direct Operate"},
    {DNP3_MSG_INVALID_POINT, "Invalid Point."},
    {DNP3_MSG_CANNOT_WRITE_TYPE, "Write failed.  Cannot write a '%s' value to a '%s'."},
    {DNP3_MSG_WRITE_NOT_SUPPORTED, "Write operation not yet supported."},
    {DNP3_MSG_CLASS_MASK_INVALID, "Class mask 16#%X not valid. Use a value between 16#1 and 16#F."},
    {DNP3_MSG_TARGET_FILE_BLANK, "The target file name cannot be blank."},
    {DNP3_MSG_ACTIVATION_TYPE_INVALID, "Activation Type '%d', invalid."},
    {DNP3_MSG_NO_CONFIGURATION_NAME, "No configuration name provided."},
    {DNP3_MSG_CONFIGURATION_NAME_TOO_LONG, "The configuration name is longer than 255 bytes."},
    // Property descriptions.
    {6300, "The IP Address or node name of the DNP3 device."},
    {6301, "The port number used for DNP3 communication."},
    {6302, "The communication channel used by the DNP3 device."},
    {6303, "The Destination Address of the DNP3 device."},
    {6304, "The serial port name."},
    {6305, "The communication parameters of the serial port."},
    {6306, "The DNP3 Source Address."},
    {6307, "How the driver reads class 1 data from the outstation."},
    {6308, "The interval between solicited data polls for class 1 data."},
    {6309, "The offset added to poll interval for class 1 data."},
    {6310, "How the driver reads class 2 data from the outstation."},
    {6311, "The interval between solicited data polls for class 2 data."},
    {6312, "The offset added to poll interval for class 2 data."},
    {6313, "How the driver reads class 3 data from the outstation."},
    {6314, "The interval between solicited data polls for class 3 data."},
    {6315, "The offset added to poll interval for class 3 data."},
    {6316, "How the driver requests data link confirmations for data sent to the outstation."},
    {6317, "How long the driver waits for a response to a data link request that requires a response."},
    {6318, "The number of times the driver will try to send a data link frame."},
    {6319, "The interval between integrity polls."},
    {6320, "The offset applies to integrity polls."},
    {6321, "How Velmarck SCADA sends controls to the Outstation."},
    {6322, "Whether class 1 event data is included in the integrity poll."},
    {6323, "Whether class 2 event data is included in the integrity poll."},
    {6324, "Whether class 3 event data is included in the integrity poll."},
    {6325, "The type of end point of this communication channel."},
    {6326, "The number of files waiting to transfer to the outstation."},
};

// One row per language, here only 1033 (US English). The string count comes from the array's own
// size, so a row added above is counted without a change here; this works because the array itself
// is named, whereas a pointer to it would give the wrong size. The two remaining count and pointer
// pairs are empty, each a zero with a null pointer.
constexpr CZVModule::ResourceLanguage g_DNP3Languages[] = {
    {1033, sizeof g_DNP3StringsEnglishUS / sizeof g_DNP3StringsEnglishUS[0], g_DNP3StringsEnglishUS, 0, nullptr, 0,
     nullptr},
};

// The 1 is the number of rows in g_DNP3Languages and, unlike the string count, is written by hand:
// a second language row needs a 2 here as well.
constexpr CZVModule::ResourceData g_DNP3ResourceData = {1, g_DNP3Languages};

} // namespace

// constinit makes the build fail if this object ever needs run-time initialisation. That matters
// because DNP3Registration builds the tag types from a static initialiser in another source file,
// and the order between source files is not fixed; the property groups and the channel type take
// this module by reference at that moment. A const object at namespace scope would normally be
// private to its file: the extern declaration in DNP3Module.h gives it external linkage, so that
// include must stay.
constinit CZVModule const g_DriverDNP3Module(&g_DNP3ResourceData);
