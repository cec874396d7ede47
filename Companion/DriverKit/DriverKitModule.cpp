// The driver kit's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "DriverKitModule.h"

#include "ZVModule.h"

namespace {

// Each entry pairs an id from DriverKitMessageId with its English text. Order goes by the number
// behind the id, not by subject: a text with id 16 would go between DK_MSG_GROUP_SECURITY (15) and
// DK_MSG_TAG_NAME (20). An entry out of place can make the search miss it or its neighbours, and
// of two entries with the same id only one would be found. Texts with placeholders are a contract
// with the code that formats them: DK_MSG_ARGUMENT_MISSING takes two strings and then an unsigned
// number, so changing the kind or order of its placeholders means changing its callers too.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {DK_MSG_TAG_BASE, "Tag"},
    {DK_MSG_GROUP_DATA, "Data"},
    {DK_MSG_GROUP_PROPERTIES, "Properties"},
    {DK_MSG_GROUP_IDENTITY, "Identity"},
    {DK_MSG_GROUP_ALARM_CONFIG, "Alarm Configuration"},
    {DK_MSG_GROUP_HISTORIC_STORE, "Historic Storage"},
    {DK_MSG_GROUP_SECURITY, "Security"},
    {DK_MSG_TAG_NAME, "The name of the tag."},
    {DK_MSG_TAG_DRIVER, "The driver the tag belongs to."},
    {DK_MSG_TAG_TYPE_NAME, "The name of the tag's type."},
    {DK_MSG_TAG_TYPE_LABEL, "The description of the tag's type."},
    {DK_MSG_TAG_PARENT_FOLDER, "The folder that holds the tag."},
    {DK_MSG_TAG_BASE_DATA, "Tag Data"},
    {DK_MSG_DATA_POINT, "Data Point"},
    {DK_MSG_DATA_POINT_ANALOG, "Analog Data Point"},
    {DK_MSG_DATA_POINT_DIGITAL, "Digital Data Point"},
    {DK_MSG_DATA_POINT_DWORD, "Double Word Data Point"},
    {DK_MSG_DATA_POINT_LWORD, "Long Word Data Point"},
    {DK_MSG_DATA_POINT_STRING, "String Data Point"},
    {DK_MSG_DATA_POINT_WORD, "Word Data Point"},
    {DK_MSG_ALARM, "Alarm"},
    {DK_MSG_CHANNEL, "Channel"},
    {DK_MSG_DATA_POINT_ANALOG_SCALED, "Scaled Analog Data Point"},
    {DK_MSG_TAG_NOT_FOUND, "Tag '%s', not found."},
    {DK_MSG_TASK_NOT_RUNNING, "Tag '%s', task not running."},
    {DK_MSG_COMMAND_ACCESS_DENIED, "Tag '%s', you do not have the access rights to execute '%s'."},
    {DK_MSG_REQUEST_EXCEPTION, "Tag '%s', the request failed: %s"},
    {DK_MSG_ARGUMENT_MISSING, "Tag '%s', command '%s': argument %u is missing."},
    {DK_MSG_COMMAND_NOT_SUPPORTED, "Tag '%s', the command '%s' is not supported."},
    {DK_MSG_VALUE_OUTSIDE_SCALE, "Tag '%s', command '%s': the value %s is outside the scale %s to %s."},
    {DK_MSG_CONTROLS_NOT_ALLOWED, "Tag '%s', command '%s': the tag does not allow writes to its data source."},
    {DK_MSG_TAG_CONFIG_ERROR, "Tag '%s', command '%s': configuration error %d: %s."},
    {DK_MSG_TAG_BLOCK_READ_ONLY,
     "Tag properties are read only here: a tag's value is written through its write command."},
    {DK_MSG_TRANSACTION_FAILED, "Tag '%s', %s"},
    {DK_MSG_CHANNEL_ACTIVE, "Active Channel"},
    {DK_MSG_PROP_REPLY_TIMEOUT, "How long the channel waits for a reply."},
    {DK_MSG_PROP_RETRIES, "How often the channel sends a request again when no reply came."},
    {DK_MSG_PROP_RECONNECT_DELAY, "How long the channel waits before it connects again."},
    {DK_MSG_PROP_CHANNEL_ENABLED, "Whether the channel runs."},
    {DK_MSG_FAKE_CHANNEL, "Test Channel"},
    {DK_MSG_FIELD_CHANNEL_STATE, "The state of the channel."},
    {DK_MSG_FIELD_CHANNEL_STATE_TEXT, "What the channel's state means."},
    {DK_MSG_FIELD_ENCRYPTION, "The encryption of the channel's link."},
    {DK_MSG_PROP_HISTORIC_ENABLE, "Whether the tag's values are stored in the historian."},
    {DK_MSG_PROP_TEMPORARY_TREND_INTERVAL, "The time span a client's temporary trend of the tag shows."},
    {DK_MSG_PROP_UNITS, "The units of the tag's value."},
    {DK_MSG_PROP_MIN_SCALE, "The minimum of the tag's scale."},
    {DK_MSG_PROP_MAX_SCALE, "The maximum of the tag's scale."},
    {DK_MSG_PROP_DISPLAY_DIGITS, "The number of digits shown of the tag's value."},
    {DK_MSG_PROP_DISPLAY_FORMAT, "The number format to use when displaying the tag's value."},
    {DK_MSG_PROP_TEXT_STATE0, "The text shown for the value FALSE."},
    {DK_MSG_PROP_TEXT_STATE1, "The text shown for the value TRUE."},
    {DK_MSG_FIELD_VALUE, "The value of the tag."},
    {DK_MSG_FIELD_UNFORCED_VALUE, "The value of the data source while the tag is forced."},
    {DK_MSG_FIELD_FORCED, "Whether the tag is forced to a value."},
    {DK_MSG_FIELD_UNFORCED_QUALITY, "The quality of the data source while the tag is forced."},
    {DK_MSG_FIELD_UNFORCED_TIMESTAMP, "The timestamp of the data source while the tag is forced."},
    {DK_MSG_FIELD_CONFIG_ERROR_CODE, "The configuration error of the tag; 0 for none."},
    {DK_MSG_FIELD_STATUS_COLOR, "The colour that shows the state of the tag."},
    {DK_MSG_FIELD_LAST_CHANGE_TIME, "When the value of the tag last changed."},
    {DK_MSG_FIELD_VALUE_LIMITED, "Whether the last value was limited to the tag's scale or range."},
    {DK_MSG_FIELD_BLINK_COLOR, "The colour of the blinking state of the value."},
    {DK_MSG_FIELD_UNFORCED_BLINK_COLOR, "The colour of the blinking state of the data source's value."},
    {DK_MSG_FIELD_BLINK_STATE, "Whether the value's state is in its blink phase."},
    {DK_MSG_FIELD_UNFORCED_BLINK_STATE, "Whether the data source's state is in its blink phase."},
    {DK_MSG_DETECT_NO_DRIVER, "Auto detect: driver '%s' not found."},
    {DK_MSG_DETECT_NOT_SUPPORTED, "Auto detect: driver '%s' has no detector '%s'."},
    {DK_MSG_DETECT_PORT_NOT_FOUND, "Auto detect: serial port '%s' not found on this computer."},
    // PLC devices and register blocks.
    {DK_MSG_PLC_DEVICE, "PLC Device"},
    {DK_MSG_PLC_DEVICE_SCANNED, "Scanned PLC Device"},
    {DK_MSG_PLC_DEVICE_SET_CLOCK, "PLC Device with Clock"},
    {DK_MSG_REGISTER_BLOCK_WORD, "Register Block"},
    {DK_MSG_REGISTER_BLOCK_BYTE, "Byte Register Block"},
    {DK_MSG_PROP_COMM_CHECK_INTERVAL, "The time between checks of the communication with the device."},
    {DK_MSG_PROP_COMM_CHECK_OFFSET, "The offset added to the communication check interval."},
    {DK_MSG_PROP_DEVICE_SCAN_INTERVAL, "The time between reads of the tags that name the device."},
    {DK_MSG_PROP_DEVICE_SCAN_OFFSET, "The offset added to the scan interval."},
    {DK_MSG_FIELD_DEVICE_STATE, "The state of the device."},
    {DK_MSG_FIELD_DEVICE_STATE_TEXT, "The text of the device's state."},
    {DK_MSG_FIELD_CONNECTED_MODEL, "The model of the connected device."},
    {DK_MSG_DEVICE_OFFLINE, "Tag '%s': the device is off line."},
    {DK_MSG_DEVICE_NOT_ATTACHED, "Tag '%s': the device is not attached to a channel."},
    {DK_MSG_DEVICE_INVALID_ADDRESS, "Tag '%s': '%s' is not a valid address of the device."},
    {DK_MSG_DEVICE_NO_TRANSACTION, "Tag '%s': the device cannot %s."},
    {DK_MSG_DEVICE_BAD_ARGUMENT, "Tag '%s': the value to write is missing or of the wrong type."},
    {DK_MSG_BLOCK_ADDRESS_OUTSIDE, "Tag '%s': '%s' is outside the register block."},
    {DK_MSG_RECIPE_UNKNOWN_TYPE, "Recipe '%s': unknown I/O type '%s'."},
    {DK_MSG_RECIPE_BAD_ADDRESS, "Recipe '%s': '%s' is not an address."},
    {DK_MSG_RECIPE_BAD_TEXT, "Recipe '%s': '%s' is not understood."},
    {DK_MSG_RECIPE_BAD_LITERAL, "Recipe type '%s': property '%s' has no valid value '%s'."},
    {DK_MSG_REFRESH_SUMMARY, "Refresh Data Point Tag"},
    {DK_MSG_REFRESH_NO_SOURCE, "Tag '%s': the tag is not attached to a data source."},
};

// Takes the array by reference, so the compiler deduces N from the array's type and the count
// follows the table whenever an entry is added or removed. A plain pointer does not match the
// parameter and fails to compile, where dividing sizeof values would quietly give a wrong number.
// Being constexpr, it can be used in the constant initialisers below; for g_Languages, which has
// one row, it gives 1.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// One row per language: the language id, then three pairs of a count and a pointer. 1033 is the
// Windows language id of US English. The first pair describes the string table above; the other
// two are empty, a count of 0 going with a null pointer, and the two halves of a pair have to
// change together. A further language would be a further row with its own string table, and the
// count in g_ResourceData would follow by itself.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// Top of a chain of constant tables: the module points here, this points to the languages, and the
// English row points to its strings. Each table names the one before it, so they have to be
// defined in this order, from the strings upwards. All have static storage duration, so the
// pointers between them stay valid for as long as the library is loaded.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit makes the compiler reject this definition if it would need code to run at start-up.
// The module is therefore complete before any dynamic initialiser runs, which matters to static
// objects in other source files that refer to it while they are constructed: a CDriverType, for
// one, takes its module by reference, and the order of initialisation between source files is not
// fixed. The include of DriverKitModule.h is needed as well: a const object at namespace scope has
// internal linkage unless an earlier declaration says extern, and that declaration also carries
// the export attribute.
constinit CZVModule const g_DriverKitModule(&g_ResourceData);
