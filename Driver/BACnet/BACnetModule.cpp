// The plug-in's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "BACnetModule.h"

#include "ZVModule.h"

namespace {

// Callers name a text only by its BACNET_MSG_ id, as the channel and device types do for their
// groups and properties, so a new id needs a row here. Its place follows from the value of the id,
// not from the topic.
constexpr CZVModule::ResourceString g_BACnetStringsEnglishUS[] = {
    {BACNET_MSG_DRIVER, "BACnet Driver"},
    {BACNET_MSG_GROUP_FOREIGN_DEVICE, "Foreign Device"},
    {BACNET_MSG_GROUP_DIRECT_CONNECTION, "Direct Connection"},
    {BACNET_MSG_CHANNEL_IP, "BACnet/IP Channel"},
    {BACNET_MSG_DEVICE, "BACnet Device"},
    {BACNET_MSG_OBJECT_LIST, "Device Object List"},
    {BACNET_MSG_OPTION_DIRECT, "Direct connection"},
    {BACNET_MSG_OPTION_FOREIGN, "Foreign Device"},
    {BACNET_MSG_REFRESH, "Refresh"},
    {BACNET_MSG_INVALID_ITEM_NAME, "Invalid IOItemName"},
    {BACNET_MSG_TAG_NOT_IN_MAP, "Internal logic error: The tag is not present in the tag map."},
    {BACNET_MSG_TAG_CONFIG_INVALID, "Tag configuration is not valid: %s"},
    {BACNET_MSG_BBMD_ADDRESS, "The address of the BACnet Broadcast Message Device (BBMD)."},
    {BACNET_MSG_PORT, "BACnet device Port Number."},
    {BACNET_MSG_REGISTRATION_INTERVAL, "The interval between foreign device registrations."},
    {BACNET_MSG_REGISTRATION_OFFSET, "The time offset added to the device registration interval."},
    {BACNET_MSG_CONNECTION_TYPE, "The type of BACnet/IP connection."},
    {BACNET_MSG_CHANNEL, "The channel used to communicate to this BACnet Device."},
    {BACNET_MSG_DEVICE_INSTANCE, "The globally unique address of the device."},
    {BACNET_MSG_TAG_SCAN_INTERVAL,
     "The time interval beteween the each read of the tags directly associated with the PLC device."},
    {BACNET_MSG_TAG_SCAN_OFFSET, "The time offset added to the tag read time interval."},
    {BACNET_MSG_NETWORK, "The network address of the BACnet network: aaa.bbb.ccc.ddd/nn"},
    {BACNET_MSG_DESTINATION_ADDRESS, "The destination BACnet address of the device."},
};

// The row count is computed from the array, so an added string is counted without a second edit.
// 1033 is the Windows language id of US English.
constexpr CZVModule::ResourceLanguage g_BACnetLanguages[] = {
    {1033, sizeof g_BACnetStringsEnglishUS / sizeof g_BACnetStringsEnglishUS[0], g_BACnetStringsEnglishUS, 0, nullptr,
     0, nullptr},
};

// The 1 counts the entries of g_BACnetLanguages by hand and has to grow with that array.
constexpr CZVModule::ResourceData g_BACnetResourceData = {1, g_BACnetLanguages};

} // namespace

// With constinit the compiler rejects this object unless it can be initialised at compile time.
// The metadata types of other source files take a reference to it while the library loads, when a
// run-time constructor here might not have run yet.
constinit CZVModule const g_DriverBACnetModule(&g_BACnetResourceData);
