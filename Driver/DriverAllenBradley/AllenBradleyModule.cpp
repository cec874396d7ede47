// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "AllenBradleyModule.h"

#include "ZVModule.h"

namespace {

// Each row pairs a message id with its text. Rows follow the value of the id and not the subject,
// which is why setup guides stand between protocol names; a new text goes where its id belongs,
// not at the end. Some texts are format strings with a single placeholder: %u for a string length,
// %s for a reason, %X for a data type code. A reworded text must keep its placeholder and the kind
// of argument it takes, since the code that formats the message passes that argument without
// seeing the text.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {AB_MSG_CHANNEL_SERIAL, "Allen Bradley DF1 serial channel"},
    {AB_MSG_CHANNEL_TCP, "Allen Bradley Ethernet channel"},
    {AB_MSG_PLC, "Allen Bradley PLC"},
    {AB_MSG_REGISTER_BLOCK, "Allen Bradley register block"},
    {AB_MSG_DIGITAL_TAG, "Allen Bradley digital tag"},
    {AB_MSG_ANALOG_TAG, "Allen Bradley analog tag"},
    {AB_MSG_WORD_TAG, "Allen Bradley word tag"},
    {AB_MSG_STRING_TAG, "Allen Bradley string tag"},
    {AB_MSG_GROUP_SCAN_INTERVAL, "Scan Interval"},
    {AB_MSG_GROUP_SCAN_PARAMETERS, "Scan Parameters"},
    {AB_MSG_CRC, "CRC"},
    {AB_MSG_BCC, "BCC"},
    {AB_MSG_FULL_DUPLEX, "Full Duplex"},
    {AB_MSG_HALF_DUPLEX, "Half Duplex"},
    {AB_MSG_DETECT_SERIAL,
     "Scans serial ports for Allen Bradley PLCs.  Supports PLC5, SLC500, MicroLogix or any PLC supporting the DF1 "
     "protocol."},
    {AB_MSG_DETECT_ETHERNET,
     "Scans an IP Address range for Allen Bradley PLCs.  Supports ControlLogix, CompactLogix, MicroLogix, SLC500 and "
     "PLC-5."},
    {AB_MSG_GROUP_DF1, "DF1 Configuration"},
    {AB_MSG_GUIDE_MICROLOGIX_1000, "MicroLogix 1000 setup guide"},
    {AB_MSG_GUIDE_MICROLOGIX_1200, "MicroLogix 1200 setup guide"},
    {AB_MSG_CSPV4, "CSPv4"},
    {AB_MSG_ETHERNET_IP, "Ethernet/IP"},
    {AB_MSG_GUIDE_MICROLOGIX_1100, "MicroLogix 1100 setup guide"},
    {AB_MSG_FAMILY_PLC, "PLC/SLC/MicroLogix"},
    {AB_MSG_FAMILY_LOGIX, "ControlLogix/CompactLogix"},
    {AB_MSG_DIRECT_WRITE, "Direct write"},
    {AB_MSG_STRING_TOO_LONG, "New string length %u, exceeds maximum length of 82 characters."},
    {AB_MSG_LOGIX_TAG_MISSING, "Internal logic error: The tag is not present in the Logix tag map."},
    {AB_MSG_TAG_CONFIG_INVALID, "Tag configuration is not valid: %s"},
    {AB_MSG_DATA_TYPE_UNSUPPORTED, "The data type %Xh is not supported."},
    {AB_MSG_LOGIX_WRITE_CONVERSION, "The write value could not be converted to a type suitable for the Logix Tag."},
    {AB_MSG_PORT, "Serial port"},
    {AB_MSG_MODE, "Serial port mode string"},
    {AB_MSG_CHANNEL, "The channel this PLC is connected to"},
    {AB_MSG_DESTINATION_NODE, "The destination node number of the PLC (0-254)"},
    {AB_MSG_SCAN_INTERVAL, "The time interval between each scan"},
    {AB_MSG_SCAN_OFFSET, "The time offset added to the scan time interval to get the actual scan time"},
    {AB_MSG_DATA_ADDRESS, "The address of the data in the PLC."},
    {AB_MSG_WORD_COUNT, "The number of words to read from the PLC."},
    {AB_MSG_ERROR_CHECK, "Error checking. 0=CRC, 1=BCC."},
    {AB_MSG_PROTOCOL_SERIAL, "Protocol. 0=Full Duplex, 1=Half Duplex."},
    {AB_MSG_PLC_TYPE, "PLC Family. 0=PLC/SLC/MicroLogix, 1=ControlLogix/CompactLogix"},
    {AB_MSG_ALLOW_CONTROLS, "Whether writes to the PLC are allowed via this tag."},
    {AB_MSG_REGISTER_BLOCK_REF, "The register block providing the data for this tag."},
    {AB_MSG_BIT_OFFSET, "The offset (in bits) from the start of the register block."},
    {AB_MSG_WORD_OFFSET, "The offset (in words) from the start of the register block."},
    {AB_MSG_SOURCE_NODE, "The source node number the driver uses on this channel (0-254)."},
    {AB_MSG_BLOCK_PLC, "The PLC that contains this register block."},
    {AB_MSG_ROUTE_PATH, "The route path to the destination."},
    {AB_MSG_HOST, "Target host name or IP address"},
    {AB_MSG_TRANSMIT_DELAY, "The delay between the last data received and the next transmission.  "},
    {AB_MSG_PROTOCOL_TCP, "Protocol. 0=Ethernet/IP, 1=CSPv4"},
};

// 1033 is the Windows language identifier of US English. The string count is computed from the
// array, so adding or removing a row above needs no change here. The remaining zero and null pairs
// are left empty.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, sizeof g_StringsEnglishUS / sizeof g_StringsEnglishUS[0], g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The 1 is the number of entries in g_Languages and is written by hand, so a second language must
// raise it as well.
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

} // namespace

// constinit makes the compiler reject any initialisation that would have to run at start-up, so
// the object is complete before dynamic initialisers in other source files can use it. It is given
// the address of the resource data, which is valid for as long as the module is loaded because all
// the tables have static storage. The tables themselves are local to this source file, so their
// texts are reached through this object.
constinit CZVModule const g_AllenBradleyModule(&g_ResourceData);
