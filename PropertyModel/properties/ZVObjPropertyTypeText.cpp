/*
 * Keeps the text limit that CZVProperty::CheckTextLength reads through GetMaximumTextUnits.
 */
#include "ZVObjPropertyTypeText.h"

// A maximum of 0 means no limit to CheckTextLength. The default value goes to the base without
// being measured against the maximum here.
CZVObjPropertyTypeText::CZVObjPropertyTypeText(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               char const* helpLink, unsigned int flags, char const* enableExpression,
                                               CValue const& defaultValue, unsigned int maximumUnits)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags, enableExpression,
                         defaultValue),
      m_MaximumUnits(maximumUnits)
{
}

CZVObjPropertyTypeText::~CZVObjPropertyTypeText() = default;
