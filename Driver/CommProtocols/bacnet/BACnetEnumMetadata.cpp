/*
 * Translates between numbers and names for eight BACnet enumerations. Each public function picks
 * its table and passes it to one of two shared helpers, LookupName for number to name and
 * FindValue for name to number. The functions change no state of their own, so they need no order
 * of calls.
 */
#include "BACnetEnumMetadata.h"

namespace {

// An unlisted value gives UnknownName rather than a null pointer. A listed one gives the table
// entry's own pointer, so the caller must not free the result.
char const* LookupName(EnumMetadata::Metadata const& table, int value)
{
    EnumMetadata::Entry const* entry = table.LookupEnumEntry(value);
    return entry != nullptr ? entry->m_pName : BACnetEnumMetadata::UnknownName;
}

// On an unknown name value keeps what the caller had in it, so only the return value tells a hit
// from a miss.
bool FindValue(EnumMetadata::Metadata const& table, char const* name, int& value)
{
    EnumMetadata::Entry const* entry = table.FindEnumEntry(name);
    if (entry == nullptr)
        return false;
    value = entry->m_Value;
    return true;
}

} // namespace

// All eight tables have the same type, so the compiler cannot notice a function that passes the
// wrong one. Keep the table name in step with the function name when adding a pair.
char const* BACnetEnumMetadata::LookupPropertyIdentifier(int value) { return LookupName(g_PropertyIdentifier, value); }
bool BACnetEnumMetadata::FindPropertyIdentifier(char const* name, int& value) { return FindValue(g_PropertyIdentifier, name, value); }
char const* BACnetEnumMetadata::LookupObjectType(int value) { return LookupName(g_ObjectType, value); }
bool BACnetEnumMetadata::FindObjectType(char const* name, int& value) { return FindValue(g_ObjectType, name, value); }
char const* BACnetEnumMetadata::LookupConfirmedServiceChoice(int value) { return LookupName(g_ConfirmedServiceChoice, value); }
bool BACnetEnumMetadata::FindConfirmedServiceChoice(char const* name, int& value) { return FindValue(g_ConfirmedServiceChoice, name, value); }
char const* BACnetEnumMetadata::LookupUnconfirmedServiceChoice(int value) { return LookupName(g_UnconfirmedServiceChoice, value); }
bool BACnetEnumMetadata::FindUnconfirmedServiceChoice(char const* name, int& value) { return FindValue(g_UnconfirmedServiceChoice, name, value); }
char const* BACnetEnumMetadata::LookupAbortReason(int value) { return LookupName(g_AbortReason, value); }
bool BACnetEnumMetadata::FindAbortReason(char const* name, int& value) { return FindValue(g_AbortReason, name, value); }
char const* BACnetEnumMetadata::LookupRejectReason(int value) { return LookupName(g_RejectReason, value); }
bool BACnetEnumMetadata::FindRejectReason(char const* name, int& value) { return FindValue(g_RejectReason, name, value); }
char const* BACnetEnumMetadata::LookupErrorClass(int value) { return LookupName(g_ErrorClass, value); }
bool BACnetEnumMetadata::FindErrorClass(char const* name, int& value) { return FindValue(g_ErrorClass, name, value); }
char const* BACnetEnumMetadata::LookupErrorCode(int value) { return LookupName(g_ErrorCode, value); }
bool BACnetEnumMetadata::FindErrorCode(char const* name, int& value) { return FindValue(g_ErrorCode, name, value); }
