#pragma once

// A property holding a file name. The two texts given at construction (in
// the order given) travel with the type for whoever presents the field;
// nothing in the model interprets them. Default an empty WSTRING; the flags
// are used unchanged; the base's metadata.
#include "ZVObjPropertyType.h"

#include <string>

class PROPERTY_MODEL_API CZVObjPropertyTypeFileName : public CZVObjPropertyType {
public:
    // Null texts are kept as empty ones.
    CZVObjPropertyTypeFileName(CZVObjectType& owner, char const* name, unsigned int version,
                               CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                               char const* firstText, char const* secondText)
        : CZVObjPropertyType(owner, name, version, group, descriptionId, flags, CValue(ET_WSTRING)),
          m_FirstText(firstText != nullptr ? firstText : ""), m_SecondText(secondText != nullptr ? secondText : "")
    {
    }

    std::string const& GetFirstText() const { return m_FirstText; }
    std::string const& GetSecondText() const { return m_SecondText; }

private:
    std::string m_FirstText;
    std::string m_SecondText;
};
