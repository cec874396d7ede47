// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "SiemensS7Module.h"

#include "ZVModule.h"

namespace {

// One row for each text the plug-in shows, pairing a message id with its English wording. Ids may
// have gaps, so a new row goes where its number falls, not at the end of its topic: an id of 114
// would belong between S7_MSG_TAG_ANALOG (113) and S7_MSG_TAG_DWORD (115). The S7_MSG_DETECTED_
// texts are printf-style formats, so their placeholders must keep the order and type of the
// arguments: the PPI and MPI ones take the address as a number (%u), the TCP one as text (%s).
constexpr CZVModule::ResourceString g_S7StringsEnglishUS[] = {
    {S7_MSG_CHANNEL_TCP, "Siemens S7 Ethernet channel"},
    {S7_MSG_CHANNEL_SERIAL, "Siemens S7 Serial channel"},
    {S7_MSG_CHANNEL_PPI, "Siemens S7 PPI channel"},
    {S7_MSG_CHANNEL_MPI, "Siemens S7 MPI channel"},
    {S7_MSG_PLC, "Siemens S7 PLC"},
    {S7_MSG_PLC_SERIAL, "Siemens S7 Serial PLC"},
    {S7_MSG_PLC_TCP, "Siemens S7 Ethernet PLC"},
    {S7_MSG_MEMORY_BLOCK, "Siemens S7 PLC Memory Block"},
    {S7_MSG_TAG_STRING, "Siemens S7 String Tag"},
    {S7_MSG_TAG_DIGITAL, "Siemens S7 Digital Tag"},
    {S7_MSG_TAG_WORD, "Siemens S7 Word Tag"},
    {S7_MSG_TAG_ANALOG, "Siemens S7 Analog Tag"},
    {S7_MSG_TAG_DWORD, "Siemens S7 Double Word Tag"},
    {S7_MSG_GROUP_SCAN_INTERVAL, "Scan interval"},
    {S7_MSG_GROUP_SCAN_PARAMETERS, "Scan parameters"},
    {S7_MSG_GROUP_ADAPTER, "HMI/PC Adapter Settings"},
    {S7_MSG_GROUP_PPI, "PPI Configuration"},
    {S7_MSG_GROUP_INTEGER_SCALING, "Integer Scaling"},
    {S7_MSG_ADAPTER_HMI, "HMI (972-0CA1x)"},
    {S7_MSG_ADAPTER_PC, "PC (972-0CA2x)"},
    {S7_MSG_ADAPTER_TS, "TS (972-0CA3x)"},
    {S7_MSG_BUS_19K2, "19.2 Kbps"},
    {S7_MSG_BUS_187K5, "187.5 Kbps"},
    {S7_MSG_BUS_500K, "500 Kbps"},
    {S7_MSG_BUS_1M5, "1.5 Mbps"},
    {S7_MSG_GUIDE_LOGO, "Logo! Ethernet Setup Guide"},
    {S7_MSG_GUIDE_S7_200, "S7-200 Ethernet Setup Guide"},
    {S7_MSG_GUIDE_S7_300_400, "S7-300/400 Ethernet Setup Guide"},
    {S7_MSG_GUIDE_S7_1200_1500, "S7-1200/1500 Ethernet Setup Guide"},
    {S7_MSG_TYPE_BOOL, "BOOL"},
    {S7_MSG_TYPE_BYTE, "BYTE"},
    {S7_MSG_TYPE_WORD, "WORD"},
    {S7_MSG_TYPE_DWORD, "DWORD"},
    {S7_MSG_TYPE_INT, "INT"},
    {S7_MSG_TYPE_DINT, "DINT"},
    {S7_MSG_TYPE_REAL, "REAL"},
    {S7_MSG_TYPE_TIME, "TIME"},
    {S7_MSG_TYPE_DATE, "DATE"},
    {S7_MSG_TYPE_TIME_OF_DAY, "TIME_OF_DAY"},
    {S7_MSG_TYPE_DATE_AND_TIME, "DATE_AND_TIME"},
    {S7_MSG_TYPE_CHAR, "CHAR"},
    {S7_MSG_TYPE_STRING, "STRING"},
    {S7_MSG_GROUP_ISO_TCP, "ISO over TCP"},
    {S7_MSG_DETECTED_PPI, "Siemens %s at address %u on port %s"},
    {S7_MSG_DETECTED_TCP, "Siemens %s at address %s (TSAP %s)"},
    {S7_MSG_DETECTED_MPI, "Siemens %s at address %u on port %s"},
    {S7_MSG_DETECT_MPI, "Scans serial ports for an MPI Adapter.  If an adapter is found the wizard uses the adapter "
                        "to discover PLCs connected to the MPI bus. Supports S7-300 and S7-400 PLCs."},
    {S7_MSG_DETECT_PPI, "Scans serial ports for Siemens S7 PPI Adapters or S7-200 PLCs."},
    {S7_MSG_DETECT_TCP, "Scans IP Addresses for Siemens S7 PLCs."},
    {S7_MSG_DIRECT_WRITE, "Direct write"},
    {S7_MSG_PLC_CANNOT_POLL, "The PLC cannot be polled at the present time."},
    {S7_MSG_STRING_MAX_UNKNOWN, "String maximum length not yet known; read the tag first"},
    {S7_MSG_PORT, "Communication port"},
    {S7_MSG_HOST, "Target host name or IP address"},
    {S7_MSG_MODE, "Communications port mode."},
    {S7_MSG_CHANNEL, "Siemens S7 channel reference"},
    {S7_MSG_ADDRESS, "MPI or PPI destination address."},
    {S7_MSG_SOURCE_TSAP, "Source TSAP (Transport Service Access Point)"},
    {S7_MSG_DESTINATION_TSAP, "Destination TSAP (Transport Service Access Point)"},
    {S7_MSG_SCAN_INTERVAL, "The time interval between each scan"},
    {S7_MSG_SCAN_OFFSET, "The time offset added to the scan time interval to get the actual scan time"},
    {S7_MSG_BLOCK_PLC, "The PLC containing the memory block"},
    {S7_MSG_BYTE_COUNT, "The number of bytes to read."},
    {S7_MSG_ALLOW_CONTROLS, "Allow writes to the tag in the PLC."},
    {S7_MSG_MEMORY_BLOCK_REF, "The memory block that contains this tag."},
    {S7_MSG_OFFSET, "The byte offset from the start of the memory block."},
    {S7_MSG_S7_DATA_TYPE, "The S7 data type of the tag."},
    {S7_MSG_BUS_SPEED, "The speed, in bits per second, of the MPI network."},
    {S7_MSG_HOST_ADDRESS, "The MPI address of Siemens S7 Driver."},
    {S7_MSG_HIGHEST_ADDRESS, "The highest address unit on the MPI network."},
    {S7_MSG_SINGLE_MASTER, "The adapter is the only master on the MPI network."},
    {S7_MSG_RAW_MIN_SCALE, "Minimum source integer scale"},
    {S7_MSG_RAW_MAX_SCALE, "Maximum source integer scale"},
    {S7_MSG_ADAPTER_TYPE, "Type of Adapter: HMI, PC or TS."},
    {S7_MSG_BIT_POSITION, "The bit position (0-7) of the digital tag."},
    {S7_MSG_MEMORY_ADDRESS, "The memory address in the PLC."},
    {S7_MSG_TCP_PORT, "The TCP/IP port number used for communications."},
};

// 1033 is the Windows language id of US English. The row count is computed from the array itself,
// so a string added above is counted without an edit here; this works only while the table is an
// array in this file, since sizeof on a pointer would give a wrong count. The two remaining count
// and pointer pairs are zero and null, so this language supplies nothing through them.
constexpr CZVModule::ResourceLanguage g_S7Languages[] = {
    {1033, sizeof g_S7StringsEnglishUS / sizeof g_S7StringsEnglishUS[0], g_S7StringsEnglishUS, 0, nullptr, 0,
     nullptr},
};

// The 1 is written by hand, unlike the string count: it has to grow with each row added to
// g_S7Languages.
constexpr CZVModule::ResourceData g_S7ResourceData = {1, g_S7Languages};

} // namespace

// constinit makes the build fail if the constructor cannot run at compile time, which keeps the
// header's promise to static initialisers in other files: the object is ready before dynamic
// initialisation starts, whatever the link order. It keeps the address of g_S7ResourceData, which
// like the tables behind it has static storage and so lives as long as the module. The extern
// declaration in the header gives this const object external linkage.
constinit CZVModule const g_SiemensS7Module(&g_S7ResourceData);
