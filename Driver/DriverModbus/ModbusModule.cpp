// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "ModbusModule.h"

#include "ZVModule.h"

namespace {

// Some texts are format strings, and their placeholders are a contract with the callers:
// MB_MSG_DETECTED_SERIAL takes a string, an unsigned number and a string, so RTU, 7 and COM3 give
// "Modbus RTU Device at address 7 on port COM3". Changing the type or order of a placeholder means
// changing the calls in the detectors as well. A new text goes where its id falls, so 116 would
// stand between 115 and 120. The ids from 5400 on have no enumerator and are used as plain
// numbers, for instance 5415 and 5416 in the legacy tag types.
constexpr CZVModule::ResourceString g_ModbusStringsEnglishUS[] = {
    {MB_MSG_CHANNEL_TCP, "Modbus TCP/IP channel"},
    {MB_MSG_CHANNEL_SERIAL, "Modbus serial channel"},
    {MB_MSG_REGISTER_BLOCK, "Modbus register block"},
    {MB_MSG_DIGITAL_TAG, "Modbus digital tag"},
    {MB_MSG_ANALOG_TAG, "Modbus analog tag"},
    {MB_MSG_DEVICE, "Modbus device"},
    {MB_MSG_WORD_TAG, "Modbus word tag"},
    {MB_MSG_GROUP_SCAN_INTERVAL, "Scan Interval"},
    {MB_MSG_GROUP_SCAN_PARAMETERS, "Scan Parameters"},
    {MB_MSG_GROUP_SOURCE, "Source"},
    {MB_MSG_GROUP_DEVICE_FEATURES, "Device Features"},
    {MB_MSG_GROUP_DEVICE_ADDRESS, "Device Address"},
    {MB_MSG_GROUP_POLL_METHOD, "Poll Method"},
    {MB_MSG_POLL_AUTOMATIC, "Automatic"},
    {MB_MSG_POLL_READ_REGISTER, "Read Register"},
    {MB_MSG_PROTOCOL_RTU, "Modbus RTU"},
    {MB_MSG_PROTOCOL_ASCII, "Modbus ASCII"},
    {MB_MSG_PROTOCOL_TCP, "Modbus TCP"},
    {MB_MSG_PROTOCOL_RTU_OVER_TCP, "Modbus RTU over TCP"},
    {MB_MSG_GUIDE_ADDRESS_FORMAT, "Modbus data address format"},
    {MB_MSG_GUIDE_PROTOCOL, "Modbus protocol"},
    {MB_MSG_DIRECT_WRITE, "Direct write"},
    {MB_MSG_DETECTED_SERIAL, "Modbus %s Device at address %u on port %s"},
    {MB_MSG_DETECTED_TCP, "Modbus TCP Device %s"},
    {MB_MSG_DETECTED_TCP_UNIT, "Modbus TCP Device %s (UnitID %d)"},
    {MB_MSG_DETECTOR_SERIAL, "Scans serial ports for devices supporting the Modbus protocol."},
    {MB_MSG_NO_BIT_WRITE_COIL,
     "Cannot write a bit value to '%s'. The PLC Device does not support functions 05 or 15."},
    {MB_MSG_NO_BIT_WRITE_REGISTER,
     "Cannot write a bit value to '%s'. The PLC Device does not support functions 06 or 22."},
    {MB_MSG_NO_COIL_WORDS_WRITE, "Cannot write %d words to '%s'. The PLC Device does not support function 15."},
    {MB_MSG_NO_WORDS_WRITE, "Cannot write %d words to '%s'. The PLC Device does not support function 16."},
    {MB_MSG_NO_WORD_WRITE, "Cannot write a word to '%s'. The PLC Device does not support function 06 or 16."},
    // Property descriptions.
    {5400, "Bit offset within the register block (zero based)."},
    {5401, "Communications port mode."},
    {5403, "Word offset within register block (zero based)."},
    {5404, "The time interval between each scan."},
    {5405, "The time offset added to the scan time interval to get the actual scan time."},
    {5406, "Modbus device"},
    {5407, "Communication port"},
    {5408, "Address"},
    {5409, "Channel"},
    {5410, "Whether the Modbus device supports command 22 (Mask Write 4X Register)."},
    {5411, "Target host name or IP address"},
    {5412, "Device address"},
    {5413, "Protocol variant"},
    {5414, "Number of registers or coils"},
    {5415, "Register block to read data from"},
    {5416, "Allow controls (writes) from the driver to the PLC"},
    {5417, "Whether the Modbus device supports command 05 (Write Single Coil)."},
    {5418, "Whether the Modbus device supports command 06 (Write Single Register)."},
    {5419, "The order of words in multi-word tags."},
    {5420, "Low word first"},
    {5421, "High word first"},
    {5422, "Preferred polling method. 0=Not specified, 1=Read Diagnostics, 2=Read Register."},
    {5423, "The approximate number of characters to wait before sending the next request frame."},
    {5424, "The register to read when the poll method is read register."},
    {5425, "The method used to test whether the PLC Device is online."},
    {5426, "When the PollMethod is 'Read Register', the address to read."},
    {5427, "When the PollMethod is 'Read Register', the number of registers to read."},
    {5428, "Whether the Modbus device supports command 15 (Write Multiple Coils)."},
    {5429, "Whether the Modbus device supports command 16 (Write Multiple Registers)."},
    {5430, "The method used to check the communications link to the Modbus Device."},
    {5431, "When the CommCheckMethod is 'Read Register', the address to read."},
    {5432, "When the CommCheckMethod is 'Read Register', the number of registers to read."},
};

// The number of texts is computed from the array, so adding one needs no change here. It has to
// cover the whole array, as a search sees only the entries within the count. 1033 is the Windows
// language id of US English.
constexpr CZVModule::ResourceLanguage g_ModbusLanguages[] = {
    {1033, sizeof g_ModbusStringsEnglishUS / sizeof g_ModbusStringsEnglishUS[0], g_ModbusStringsEnglishUS, 0,
     nullptr, 0, nullptr},
};

// The 1 equals the number of rows in g_ModbusLanguages. It is written by hand, unlike the text
// count above, so a further language needs both the row and this number changed.
constexpr CZVModule::ResourceData g_ModbusResourceData = {1, g_ModbusLanguages};

} // namespace

// constinit makes the build fail if the object ever needs code at start-up to initialise it. This
// matters because static objects in other source files may use the module before main, in an order
// the language does not fix. The tables behind it are constexpr at namespace scope and so live as
// long as the program.
constinit CZVModule const g_ModbusModule(&g_ModbusResourceData);
