#pragma once

// Registered tag types for the registration tests of a plug-in: a type by
// name (throws when it is not registered, so a table row names what is
// missing) and a property's default as short text.
#include "MetadataTagType.h"
#include "Value.h"

#include <stdexcept>
#include <string>

inline MetadataTagType const& ZVTestTagType(char const* name)
{
    MetadataTagType const* type = MetadataTagType::FindTagType(name);
    if (type == nullptr)
        throw std::runtime_error(std::string("no tag type ") + name);
    return *type;
}

// Strings as they are, TIME as "T#<ms>ms", BOOL as TRUE / FALSE, unsigned
// and signed integers in decimal, no default as ""; "?" for other types.
inline std::string ZVTestDefaultText(CValue const& value)
{
    switch (value.GetType()) {
    case ET_STRING:
    case ET_WSTRING: {
        std::string text;
        value.GetStringValue(text);
        return text;
    }
    case ET_TIME:
        return "T#" + std::to_string(value.GetLINT()) + "ms";
    case ET_BOOL:
        return value.GetBool() ? "TRUE" : "FALSE";
    case ET_USINT:
        return std::to_string(value.GetUSINT());
    case ET_UINT:
        return std::to_string(value.GetUINT());
    case ET_UDINT:
        return std::to_string(value.GetUDINT());
    case ET_DINT:
        return std::to_string(value.GetDINT());
    case ET_UNDEFINED:
        return "";
    default:
        return "?";
    }
}
