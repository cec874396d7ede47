// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "MelsecModule.h"

#include "ZVModule.h"

namespace {

// The ids are what the rest of the driver stores: tag types and properties take one as their
// description, and the four format entries are the choices of the serial CommFormat property. A
// text may serve more than one place; MELSEC_MSG_PORT, for example, labels both the serial port
// and the Ethernet port. The two DETECTED texts are printf patterns, so the number, order and kind
// of their placeholders must match the arguments passed: string, unsigned number, string for
// serial, and two strings for IP.
constexpr CZVModule::ResourceString g_MelsecStringsEnglishUS[] = {
    {MELSEC_MSG_CHANNEL_SERIAL, "Mitsubishi Melsec serial channel"},
    {MELSEC_MSG_CHANNEL_UDP, "Mitsubishi Melsec UDP/IP channel"},
    {MELSEC_MSG_PLC, "Mitsubishi Melsec PLC"},
    {MELSEC_MSG_REGISTER_BLOCK, "Mitsubishi Melsec register block"},
    {MELSEC_MSG_DIGITAL, "Mitsubishi Melsec digital tag"},
    {MELSEC_MSG_ANALOG, "Mitsubishi Melsec analog tag"},
    {MELSEC_MSG_WORD, "Mitsubishi Melsec word tag"},
    {MELSEC_MSG_CHANNEL_TCP, "Mitsubishi Melsec TCP/IP Channel"},
    {MELSEC_MSG_SOURCE, "Source"},
    {MELSEC_MSG_DETECT_SERIAL,
     "Scans serial ports for Mitsubishi Melsec PLCs.  Supports FX, A Series, QnA and Q Series."},
    {MELSEC_MSG_DETECT_UDP, "Scans IP addresses for Mitsubishi Melsec PLCs.  Supports FX, A Series, QnA and Q Series."},
    {MELSEC_MSG_GUIDE_AJ71C24, "A series A1SJ71(U)C24 Setup Guide"},
    {MELSEC_MSG_GUIDE_AJ71QC24, "QnA series A(1S)J71QC24(N) Setup Guide"},
    {MELSEC_MSG_GUIDE_QJ71C24, "Q series QJ71C24 Setup Guide"},
    {MELSEC_MSG_GUIDE_FX_SERIAL, "FX series Setup Guide"},
    {MELSEC_MSG_GUIDE_QJ71E71, "Q series QJ71E71 Setup Guide"},
    {MELSEC_MSG_GUIDE_AJ71QE71N, "QnA series AJ71QE71 Setup Guide"},
    {MELSEC_MSG_GUIDE_AJ71E71N, "A series AJ71E71N Setup Guide"},
    {MELSEC_MSG_GUIDE_AJ71E71, "A series AJ71E71 Setup Guide"},
    {MELSEC_MSG_GUIDE_FX3U_ENET, "FX3U-ENET Setup Guide"},
    {MELSEC_MSG_DETECT_TCP, "Detects Mitsubishi Melsec PLCs using TCP/IP.  Supports FX, A Series, QnA and Q Series."},
    {MELSEC_MSG_TYPE_FX, "FX"},
    {MELSEC_MSG_TYPE_A, "A Series"},
    {MELSEC_MSG_TYPE_QNA, "QnA or Q Series"},
    {MELSEC_MSG_DIRECT_WRITE, "Direct write"},
    {MELSEC_MSG_FORMAT_1, "Format 1"},
    {MELSEC_MSG_FORMAT_2, "Format 2"},
    {MELSEC_MSG_FORMAT_3, "Format 3"},
    {MELSEC_MSG_FORMAT_4, "Format 4"},
    {MELSEC_MSG_DETECTED_SERIAL, "Mitsubishi Melsec %s at address %u on port %s"},
    {MELSEC_MSG_DETECTED_IP, "Mitsubishi Melsec %s at address %s"},
    {MELSEC_MSG_GROUP_SCAN_INTERVAL, "Scan Interval"},
    {MELSEC_MSG_GROUP_SCAN_PARAMETERS, "Scan Parameters"},
    {MELSEC_MSG_PORT, "Port name"},
    {MELSEC_MSG_MODE, "Serial communications mode."},
    {MELSEC_MSG_CHANNEL, "The communications channel this PLC device is attached to"},
    {MELSEC_MSG_STATION, "Station number (0 - 31).  Not used on ethernet channels."},
    {MELSEC_MSG_DEVICE, "Device hosting this register block."},
    {MELSEC_MSG_WORD_COUNT, "Number of words to read. One word = 16 bits."},
    {MELSEC_MSG_ADDRESS, "Start register address."},
    {MELSEC_MSG_PLC_TYPE, "Device type"},
    {MELSEC_MSG_SCAN_INTERVAL, "The time interval between each scan."},
    {MELSEC_MSG_SCAN_OFFSET, "The time offset added to the scan time interval to get the actual scan time."},
    {MELSEC_MSG_COMM_FORMAT, "The commication format (1 to 4)."},
    {MELSEC_MSG_HOST, "The host name or IP address of the target PLC."},
    {MELSEC_MSG_BIT_OFFSET, "Bit offset within the register block (zero based)."},
    {MELSEC_MSG_REGISTER_BLOCK_REF, "Register block to read data from"},
    {MELSEC_MSG_ALLOW_CONTROLS, "Allow controls (writes) from the driver to the PLC"},
    {MELSEC_MSG_REGISTER_BLOCK_OFFSET, "Word offset into the register block (zero based)."},
    {MELSEC_MSG_PC_NUMBER, "The PC number."},
};

// 1033 is the Windows language id of US English. The row count is computed from the array, so
// adding a string needs no change here. The two zero and null pairs leave the entry's other tables
// empty.
constexpr CZVModule::ResourceLanguage g_MelsecLanguages[] = {
    {1033, sizeof g_MelsecStringsEnglishUS / sizeof g_MelsecStringsEnglishUS[0], g_MelsecStringsEnglishUS, 0, nullptr,
     0, nullptr},
};

// The 1 is the number of entries in g_MelsecLanguages and is written by hand, so it must be raised
// together with a new language.
constexpr CZVModule::ResourceData g_MelsecResourceData = {1, g_MelsecLanguages};

} // namespace

// constinit makes the compiler reject an initialiser that would have to run at load time. The tag
// types registered while the library loads take this object by name from other source files, whose
// initialisation order is not fixed, so it must be complete before the first of them runs.
constinit CZVModule const g_DriverMelsecModule(&g_MelsecResourceData);
