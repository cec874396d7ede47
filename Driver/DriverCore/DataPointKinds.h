#pragma once

// What the Core data point types (internal, I/O, calculated) share about the
// six value kinds: the kind's configuration step, chosen by the base class,
// and the logic type of the kind's value.
#include "BaseTagDataPoint.h"
#include "ElementaryType.h"

#include <cstdint>
#include <string>
#include <type_traits>

inline void ChangeKindConfiguration(CBaseTagDataPointAnalog& tag, TagConfigChangeReason reason,
                                    TagConfiguration const& configuration)
{
    tag.ChangeTagAnalogConfiguration(reason, configuration);
}
inline void ChangeKindConfiguration(CBaseTagDataPointDigital& tag, TagConfigChangeReason reason,
                                    TagConfiguration const& configuration)
{
    tag.ChangeTagDigitalConfiguration(reason, configuration);
}
inline void ChangeKindConfiguration(CBaseTagDataPointDword& tag, TagConfigChangeReason reason,
                                    TagConfiguration const& configuration)
{
    tag.ChangeTagDwordConfiguration(reason, configuration);
}
inline void ChangeKindConfiguration(CBaseTagDataPointLword& tag, TagConfigChangeReason reason,
                                    TagConfiguration const& configuration)
{
    tag.ChangeTagLwordConfiguration(reason, configuration);
}
inline void ChangeKindConfiguration(CBaseTagDataPointString& tag, TagConfigChangeReason reason,
                                    TagConfiguration const& configuration)
{
    tag.ChangeTagStringConfiguration(reason, configuration);
}
inline void ChangeKindConfiguration(CBaseTagDataPointWord& tag, TagConfigChangeReason reason,
                                    TagConfiguration const& configuration)
{
    tag.ChangeTagWordConfiguration(reason, configuration);
}

// The logic type of a kind's value (the string kind: WSTRING).
template <typename Value>
constexpr ElementaryType KindValueType()
{
    if constexpr (std::is_same_v<Value, double>)
        return ET_LREAL;
    else if constexpr (std::is_same_v<Value, bool>)
        return ET_BOOL;
    else if constexpr (std::is_same_v<Value, uint32_t>)
        return ET_UDINT;
    else if constexpr (std::is_same_v<Value, uint64_t>)
        return ET_ULINT;
    else if constexpr (std::is_same_v<Value, uint16_t>)
        return ET_UINT;
    else
        return ET_WSTRING;
}
