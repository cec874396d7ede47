#pragma once

// The property model's resource module and the ids of its messages.
//
// Every error the property model reports is a numbered string of
// g_PropertyModelModule; code logs it with
// CErrorLog::LogError(g_PropertyModelModule, id, printf arguments...).
#include "PropertyModelExport.h"

class CZVModule;

enum PropertyModelMessageId : unsigned {
    PM_MSG_PROPERTY_WRONG_TYPE = 801,       // "Property '%s', the new value is type '%s', but the property expects type '%s'."
    PM_MSG_PROPERTY_OUT_OF_RANGE = 802,     // "Property '%s', the new value '%hd' is outside the allowed range (%hd-%hd)."
    PM_MSG_PROPERTY_NOT_FOUND = 803,        // "Property '%s', not found."
    PM_MSG_INVALID_ENUMERATION = 804,       // "Invalid enumeration '%s'."
    PM_MSG_TOO_MANY_ARRAY_INDEXES = 805,    // "Too many array indexes.  Variable references support up to 3 array indexes."
    PM_MSG_MINIMUM_VALUE = 806,             // "The minimum value of '%s' is %g."
    PM_MSG_MAXIMUM_VALUE = 807,             // "The maximum value of '%s' is %g."
};

// The library's one module: English (1033) only; other languages fall back to
// it. Constant-initialised, so it may be used from any static initialiser and
// lives as long as the library is loaded.
extern PROPERTY_MODEL_API CZVModule const g_PropertyModelModule;
