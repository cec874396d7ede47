#include "ZVProperty.h"

#include "ErrorLog.h"
#include "LogicParseContext.h"
#include "PropertyMetadata.h"
#include "PropertyModelModule.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObject.h"

#include <cstdarg>
#include <cstdio>

CZVProperty::CZVProperty(CZVObject* object, CZVObjPropertyType const* type) : m_pObject(object), m_pType(type)
{
    object->AddProperty(this);
}

CZVProperty::~CZVProperty() = default;

bool CZVProperty::HasErrors() const
{
    return false;
}

void CZVProperty::GetErrors(std::string& /*text*/, COutputLog& /*log*/) const {}

void CZVProperty::AllocateUniqueIdsToDataAndCodeBindings(CLogicIdGenerator& /*ids*/) {}

void CZVProperty::AddTagReferencesToDataSubscription(std::string const& /*hostTagName*/,
                                                     CDataSubscriptionClient* /*client*/)
{
}

void CZVProperty::PropagateSubscriptionResultToTagReferences(std::string const& /*hostTagName*/,
                                                             CDataSubscriptionClient const* /*client*/)
{
}

void CZVProperty::AddDataAndCodeBindingsToModuleMap(CLogicModuleMap& /*map*/) {}

void CZVProperty::PrintCodeErrors(CTextOutput& /*out*/) const {}

std::unique_ptr<CPropertyMetadata> CZVProperty::GetPropertyMetadata(CZVLocale const& locale,
                                                                    unsigned int version) const
{
    return m_pType->GetPropertyMetadata(locale, version, m_pObject);
}

std::string const& CZVProperty::GetName() const
{
    return m_pType->GetName();
}

CZVObjPropertyGroup* CZVProperty::GetGroup() const
{
    return m_pType->GetGroup();
}

bool CZVProperty::ConvertValue(ErrorLocation const& where, CValue const& in, CValue& out, CErrorLog& errors) const
{
    ElementaryType const type = m_pType->GetElementaryType();
    if (in.GetType() == ET_WSTRING) {
        if (auto const* enumeration = dynamic_cast<CZVObjPropertyTypeEnum const*>(m_pType)) {
            std::string text;
            in.GetStringValue(text);
            int index = 0;
            if (!enumeration->LookupOptionIndex(CErrorLog::GetErrorLocale(), text.c_str(), index)) {
                errors.LogError(where, g_PropertyModelModule, PM_MSG_INVALID_ENUMERATION, text.c_str());
                return false;
            }
            out.SetInteger(index, type);
            return true;
        }
    }
    out = in;
    return out.GetType() == type || out.ChangeType(errors, where, type);
}

bool CZVProperty::LoadValue(CZVLocale const& locale, CLogicParseContext& context, CLogicToken& token)
{
    ElementaryType const type = m_pType->GetElementaryType();
    CValue value;
    if (!value.InitialiseFromToken(context, token, type))
        return false;
    if (auto const* enumeration = dynamic_cast<CZVObjPropertyTypeEnum const*>(m_pType);
        enumeration != nullptr && value.IsTypeOf(ET_ANY_STRING)) {
        std::string text;
        value.GetStringValue(text);
        int index = 0;
        if (!enumeration->LookupOptionIndex(locale, text.c_str(), index))
            return false;
        value.SetInteger(index, ET_DINT);
    }
    if (!value.ChangeType(context, token.Location(), type))
        return false;
    SetPropertyValue(value, context);
    return true;
}

void CZVProperty::SavePropertyValue(CTextOutput& out) const
{
    out.Print("%s:=", GetName().c_str());
    CValue value;
    GetValue(value);
    value.GetAsLiteral(out);
}

int CZVProperty::SetPropertyValueFromString(std::string const& text)
{
    CErrorLogToNull discard;
    return SetPropertyValue(CValue(text), discard);
}

void CZVProperty::ReportInvalidTypeError(ElementaryType expected, CValueType const& actual, CErrorLog& errors) const
{
    errors.LogError(g_PropertyModelModule, PM_MSG_PROPERTY_WRONG_TYPE, GetName().c_str(), actual.GetTypeName(false),
                    CValueType::GetTypeName(expected, false));
}

bool CZVProperty::CheckValueType(CValue const& value, ElementaryType accepted, CErrorLog& errors) const
{
    if (value.GetType() == accepted)
        return true;
    ReportInvalidTypeError(accepted, value, errors);
    return false;
}

std::string CZVProperty::FormatText(char const* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}
