#pragma once

// Names of the BACnet enumerations that logs print and data addresses accept:
// property identifiers, object types, service choices, abort and reject
// reasons, error classes and codes. The names are kept exactly as logs and
// stored addresses use them.
#include "CommProtocolsExport.h"
#include "EnumMetadata.h"

class COMMPROTOCOLS_API BACnetEnumMetadata {
public:
    // The text a lookup gives for a value without a name.
    static constexpr char const* UnknownName = "** Unknown **";

    static EnumMetadata::Metadata const g_PropertyIdentifier;
    static EnumMetadata::Metadata const g_ObjectType;
    static EnumMetadata::Metadata const g_ConfirmedServiceChoice;
    static EnumMetadata::Metadata const g_UnconfirmedServiceChoice;
    static EnumMetadata::Metadata const g_AbortReason;
    static EnumMetadata::Metadata const g_RejectReason;
    static EnumMetadata::Metadata const g_ErrorClass;
    static EnumMetadata::Metadata const g_ErrorCode;

    // Lookups give the value's name or UnknownName; finds give true and the
    // value when the name (case-sensitive) is in the table.
    static char const* LookupPropertyIdentifier(int value);
    static bool FindPropertyIdentifier(char const* name, int& value);
    static char const* LookupObjectType(int value);
    static bool FindObjectType(char const* name, int& value);
    static char const* LookupConfirmedServiceChoice(int value);
    static bool FindConfirmedServiceChoice(char const* name, int& value);
    static char const* LookupUnconfirmedServiceChoice(int value);
    static bool FindUnconfirmedServiceChoice(char const* name, int& value);
    static char const* LookupAbortReason(int value);
    static bool FindAbortReason(char const* name, int& value);
    static char const* LookupRejectReason(int value);
    static bool FindRejectReason(char const* name, int& value);
    static char const* LookupErrorClass(int value);
    static bool FindErrorClass(char const* name, int& value);
    static char const* LookupErrorCode(int value);
    static bool FindErrorCode(char const* name, int& value);
};
