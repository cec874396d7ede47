#pragma once

// The property model's resource module and the ids of its messages.
//
// Every error the property model reports is a numbered string of
// g_PropertyModelModule; code logs it with
// CErrorLog::LogError(g_PropertyModelModule, id, printf arguments...).
#include "PropertyModelExport.h"

class CZVModule;

enum PropertyModelMessageId : unsigned {
    PM_MSG_EMAIL_VALID = 219,                       // "Valid"
    PM_MSG_EMAIL_MAILBOX_MISSING = 221,             // "The mailbox part of the address is missing"
    PM_MSG_EMAIL_MAILBOX_INVALID_CHARACTER = 222,   // "Invalid character in the mailbox name"
    PM_MSG_EMAIL_MAILBOX_LEADING_FULL_STOP = 223,   // "The mailbox name cannot begin with a full stop"
    PM_MSG_EMAIL_MAILBOX_TRAILING_FULL_STOP = 224,  // "The mailbox name cannot end with a full stop"
    PM_MSG_EMAIL_MAILBOX_DOUBLE_FULL_STOP = 225,    // "The mailbox name cannot contain two consecutive full stops"
    PM_MSG_EMAIL_AT_SIGN_MISSING = 226,             // "'@' character missing"
    PM_MSG_EMAIL_DOMAIN_MISSING = 227,              // "The domain part of the address is missing"
    PM_MSG_EMAIL_DOMAIN_LEADING_FULL_STOP = 228,    // "The domain part of the address cannot begin with a full stop"
    PM_MSG_EMAIL_SUBDOMAIN_TOO_LONG = 229,          // "The length of a subdomain must be 63 characters or shorter"
    PM_MSG_EMAIL_SUBDOMAIN_BAD_START = 230,         // "A subdomain must begin with a letter or a digit"
    PM_MSG_EMAIL_SUBDOMAIN_INVALID_CHARACTER = 231, // "A subdomain can only contain letters, numbers and hyphens (-)"
    PM_MSG_EMAIL_DOMAIN_TRAILING_FULL_STOP = 232,   // "The domain part of the address cannot end with a full stop"
    PM_MSG_EMAIL_UNTERMINATED_STRING = 233,         // "Unterminated string"
    PM_MSG_EMAIL_DOMAIN_DOUBLE_FULL_STOP = 234,     // "The domain cannot contain contain consecutive full stops"
    PM_MSG_EMAIL_EMPTY = 235,                       // "Email address is empty"
    PM_MSG_EMAIL_DOMAIN_LITERAL_UNTERMINATED = 236, // "Missing ']' from the end of the domain literal"
    PM_MSG_PROPERTY_WRONG_TYPE = 801,       // "Property '%s', the new value is type '%s', but the property expects type '%s'."
    PM_MSG_PROPERTY_OUT_OF_RANGE = 802,     // "Property '%s', the new value '%hd' is outside the allowed range (%hd-%hd)."
    PM_MSG_PROPERTY_NOT_FOUND = 803,        // "Property '%s', not found."
    PM_MSG_INVALID_ENUMERATION = 804,       // "Invalid enumeration '%s'."
    PM_MSG_TOO_MANY_ARRAY_INDEXES = 805,    // "Too many array indexes.  Variable references support up to 3 array indexes."
    PM_MSG_MINIMUM_VALUE = 806,             // "The minimum value of '%s' is %g."
    PM_MSG_MAXIMUM_VALUE = 807,             // "The maximum value of '%s' is %g."
    PM_MSG_NOT_FINITE = 808,                // "Property '%s', the value '%s' is not a finite number."
    PM_MSG_TEXT_TOO_LONG = 809,             // "Property '%s', a text of %u UTF-16 units is longer than the %u it holds."
};

// The library's one module: English (1033) only; other languages fall back to
// it. Constant-initialised, so it may be used from any static initialiser and
// lives as long as the library is loaded.
extern PROPERTY_MODEL_API CZVModule const g_PropertyModelModule;
