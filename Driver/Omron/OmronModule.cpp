// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "OmronModule.h"

#include "ZVModule.h"

namespace {

// A new string goes where its id falls in the order, not at the end: a misplaced entry still
// compiles, but the search can miss it. Entries with placeholders are format strings, so the
// callers' arguments must keep their order and types; the serial detector text takes a string, an
// unsigned number and a string. Long texts are adjacent literals joined into one, so the space
// before each break is part of the text.
constexpr CZVModule::ResourceString g_OmronStringsEnglishUS[] = {
    {OMRON_MSG_CHANNEL_TCP, "Omron TCP/IP channel"},
    {OMRON_MSG_CHANNEL_SERIAL, "Omron serial channel"},
    {OMRON_MSG_REGISTER_BLOCK, "Omron register block"},
    {OMRON_MSG_DIGITAL, "Omron digital tag"},
    {OMRON_MSG_ANALOG, "Omron analog tag"},
    {OMRON_MSG_DEVICE_FINS, "Omron PLC FINS protocol"},
    {OMRON_MSG_DEVICE_HOST_LINK, "Omron PLC Host Link protocol"},
    {OMRON_MSG_CHANNEL_UDP, "Omron UDP/IP channel"},
    {OMRON_MSG_DEVICE, "Omron Device"},
    {OMRON_MSG_WORD, "Omron word tag"},
    {OMRON_MSG_GROUP_SCAN_INTERVAL, "Scan Interval"},
    {OMRON_MSG_GROUP_SCAN_PARAMETERS, "Scan Parameters"},
    {OMRON_MSG_GROUP_SOURCE, "Source"},
    {OMRON_MSG_GUIDE_SERIAL_CS_CJ, "CS/CJ Serial Setup Guide"},
    {OMRON_MSG_GUIDE_SERIAL_C200H, "C200H LK201 Setup Guide"},
    {OMRON_MSG_GUIDE_ETHERNET_CS_CJ, "CS/CJ Ethernet Setup Guide"},
    {OMRON_MSG_GUIDE_ETHERNET_CONCEPTS, "Omron Ethernet concepts"},
    {OMRON_MSG_DETECTOR_SERIAL,
     "Scans serial ports for devices supporting the Omron Host Link or FINS protocols.  Supports C200H, CPM1(A), "
     "CMP2A, CMP2C, CQM1, CJ1M, CJ2M, CS1H, CJ1G, CP1E, CP1L, CP1H."},
    {OMRON_MSG_DETECTOR_TCP, "Scans IP Addresses for devices supporting the Omron FINS/TCP protocol.  Supports CJ1M, "
                             "CJ2M, CS1H, CJ1G, CP1E, CP1L, CP1H."},
    {OMRON_MSG_DETECTOR_UDP, "Scans IP Addresses for devices supporting the Omron FINS/UDP protocol.  Supports CJ1M, "
                             "CJ2M, CS1H, CJ1G, CP1E, CP1L, CP1H."},
    {OMRON_MSG_DETECTED_SERIAL, "Omron %s at address %u on port %s"},
    {OMRON_MSG_DETECTED_IP, "Omron %s at address %s (FINS node %u)"},
    {OMRON_MSG_DIRECT_WRITE, "Direct write"},
    {OMRON_MSG_BIT_OFFSET, "Bit offset from the start of the register block"},
    {OMRON_MSG_USE_MONITOR_MODE, "Place the controller in Monitor mode to allow writes via Host Link commands"},
    {OMRON_MSG_DEVICE_REF, "Device containing this register block"},
    {OMRON_MSG_REGISTER_BLOCK_OFFSET, "Word offset"},
    {OMRON_MSG_NETWORK_NUMBER, "Destination network number"},
    {OMRON_MSG_NODE_NUMBER, "Destination node number"},
    {OMRON_MSG_SOURCE_NETWORK, "FINS host network address"},
    {OMRON_MSG_SOURCE_NODE, "FINS host node address"},
    {OMRON_MSG_GROUP_FINS_DESTINATION, "FINS Destination Address"},
    {OMRON_MSG_GROUP_FINS_SOURCE, "FINS Source Address"},
    {OMRON_MSG_WORD_COUNT, "The number of words to read"},
    {OMRON_MSG_CHANNEL, "The channel of the target PLC"},
    {OMRON_MSG_UNIT_NUMBER, "The target PLC unit number"},
    {OMRON_MSG_REGISTER_BLOCK_REF, "Register block"},
    {OMRON_MSG_SCAN_INTERVAL, "The time interval between each scan"},
    {OMRON_MSG_SCAN_OFFSET, "The time offset added to the scan time interval to get the actual scan time"},
    {OMRON_MSG_CMODE_UNIT, "The target PLC unit number (Serial channels only)"},
    {OMRON_MSG_HOST, "Host name"},
    {OMRON_MSG_PORT, "Port name"},
    {OMRON_MSG_MODE, "Serial port communications parameters"},
    {OMRON_MSG_BRIDGE_MODE, "Include network and node numbers in communications messages"},
    {OMRON_MSG_ALLOW_CONTROLS, "Allow controls"},
    {OMRON_MSG_MESSAGE, "Message set by the MSG instruction."},
    {OMRON_MSG_MEMORY_ADDRESS, "Memory address."},
    {OMRON_MSG_STATIC_CONVERSION,
     "Sends data from port 9600 to support Auto (static) and/or IP address table conversion."},
};

// 1033 is the Windows language id of US English (0x0409). The string count is computed from the
// array, so adding a string needs no change here.
constexpr CZVModule::ResourceLanguage g_OmronLanguages[] = {
    {1033, sizeof g_OmronStringsEnglishUS / sizeof g_OmronStringsEnglishUS[0], g_OmronStringsEnglishUS, 0, nullptr,
     0, nullptr},
};

// The leading 1 is the number of languages and is written by hand: it has to grow with
// g_OmronLanguages.
constexpr CZVModule::ResourceData g_OmronResourceData = {1, g_OmronLanguages};

} // namespace

// Initialized at compile time, which constinit enforces, so the module is complete before any
// load-time initializer runs. The legacy tag types depend on this: they pass the module on while
// the library loads, and the order of initializers across source files is not defined. The object
// gets only the address of the resource data, so the tables above must have static storage.
constinit CZVModule const g_OmronModule(&g_OmronResourceData);
