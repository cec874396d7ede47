// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "IdecMicroModule.h"

#include "ZVModule.h"

namespace {

// A new text goes where its id falls, not at the end: an id of 204 would belong between
// IDEC_MSG_DIRECT_WRITE (203) and IDEC_MSG_PORT (5900). IDEC_MSG_DETECTED_DEVICE is a format text,
// so its arguments must be a string, an unsigned number and a string, in that order.
constexpr CZVModule::ResourceString g_IdecStringsEnglishUS[] = {
    {IDEC_MSG_CHANNEL_SERIAL, "Idec Micro serial channel"},
    {IDEC_MSG_PLC, "Idec Micro PLC"},
    {IDEC_MSG_REGISTER_BLOCK, "Idec Micro register block"},
    {IDEC_MSG_DIGITAL, "Idec Micro digital tag"},
    {IDEC_MSG_ANALOG, "Idec Micro analog tag"},
    {IDEC_MSG_WORD, "Idec Micro word tag"},
    {IDEC_MSG_GROUP_SCAN_INTERVAL, "Scan Interval"},
    {IDEC_MSG_GROUP_SCAN_PARAMETERS, "Scan Parameters"},
    {IDEC_MSG_DETECTOR, "Scans serial ports for Idec Micro PLCs.  Supports Micro3 and MicroSmart PLCs."},
    {IDEC_MSG_DETECTED_DEVICE, "%s at address %u on port %s"},
    {IDEC_MSG_DIRECT_WRITE, "Direct write"},
    {IDEC_MSG_PORT, "Serial port"},
    {IDEC_MSG_MODE, "Serial port mode string"},
    {IDEC_MSG_CHANNEL, "Channel this PLC is connected to"},
    {IDEC_MSG_DEVICE, "Device address of the PLC (0-31)"},
    {IDEC_MSG_SCAN_INTERVAL, "The time interval between each scan"},
    {IDEC_MSG_SCAN_OFFSET, "The time offset added to the scan time interval to get the actual scan time"},
    {IDEC_MSG_DATA_ADDRESS, "The data address in the PLC to read the data from"},
    {IDEC_MSG_BYTE_COUNT, "The number of bytes to read"},
    {IDEC_MSG_REGISTER_BLOCK_REF, "Register block"},
    {IDEC_MSG_ALLOW_CONTROLS, "Allow controls"},
    {IDEC_MSG_REGISTER_BLOCK_OFFSET, "Offset, in 16 bit words, from the start of the register block"},
    {IDEC_MSG_BIT_OFFSET, "Offset, in bits, from the start of the register block"},
};

// The row count comes from the array's size, now 23, so adding a text needs no change here.
constexpr CZVModule::ResourceLanguage g_IdecLanguages[] = {
    {1033, sizeof g_IdecStringsEnglishUS / sizeof g_IdecStringsEnglishUS[0], g_IdecStringsEnglishUS, 0, nullptr, 0,
     nullptr},
};

// The 1 is written by hand and must match the number of rows in g_IdecLanguages.
constexpr CZVModule::ResourceData g_IdecResourceData = {1, g_IdecLanguages};

} // namespace

// With constinit the build fails if this ever needs run-time initialisation. Tag types in other
// source files use the module from their own static initialisers, whose order across files is not
// fixed.
constinit CZVModule const g_IdecMicroModule(&g_IdecResourceData);
