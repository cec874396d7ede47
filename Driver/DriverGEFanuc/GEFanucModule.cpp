// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "GEFanucModule.h"

#include "ZVModule.h"

namespace {

// Put a new text at its id's place, not simply at the end. GEF_MSG_DETECTED_DEVICE is a format
// string: the detection passes the model name and then the port, so its two %s must keep their
// number and order.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {GEF_MSG_CHANNEL_SERIAL, "GE Fanuc Serial Channel"},
    {GEF_MSG_PLC, "GE Fanuc PLC"},
    {GEF_MSG_DIRECT_WRITE_BIT, "Direct Write Bit"},
    {GEF_MSG_DIRECT_WRITE_WORD, "Direct Write Word"},
    {GEF_MSG_GROUP_SNP, "SNP Protocol"},
    {GEF_MSG_DETECT_SERIAL, "Scans serial ports for GE Fanuc PLCs."},
    {GEF_MSG_DETECTED_DEVICE, "%s on port %s"},
    {GEF_MSG_PORT, "The communication port name."},
    {GEF_MSG_MODE, "The communications mode of the port.  Baud rate, data bits, start bits, stop bits..."},
    {GEF_MSG_CHANNEL, "Channel this PLC is connected to"},
    {GEF_MSG_CPU_ID, "The CPU ID of the PLC"},
    {GEF_MSG_BREAK_FREE,
     "If false, a break is sent to start communications with the PLC.  If true, no break is sent."},
    {GEF_MSG_T1, "The delay between receiving the last character and sending the next character."},
    {GEF_MSG_T2, "The maximum time to wait for an ACK or a NAK for a sent message."},
    {GEF_MSG_T3, "The maximum time the link should be idle.  If this timer expires without anything sent on the "
                 "link an Inquiry message will be sent."},
    {GEF_MSG_T4, "The delay between sending a break signal and the first message to the PLC."},
};

// The row count is computed from the array, so a text can be added without changing this entry.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, sizeof g_StringsEnglishUS / sizeof g_StringsEnglishUS[0], g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The 1 is the number of rows in g_Languages and must grow with it.
constexpr CZVModule::ResourceData g_ResourceData = {1, g_Languages};

} // namespace

// With constinit the build fails if this object would need run-time initialisation. The extern
// declaration in the header gives the const object external linkage, so that include must stay.
// The tables it points to have static storage and last as long as it does.
constinit CZVModule const g_GEFanucModule(&g_ResourceData);
