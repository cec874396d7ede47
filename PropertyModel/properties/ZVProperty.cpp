/*
 * Brings incoming values to the property's elementary type, refusing those that do not fit, and
 * writes the current value out as text. ReadValue starts from tokens and ConvertValue from a
 * finished value, but both go through the same stages: option text to index, text to number,
 * whole-number range, type conversion, then the finite and length checks. The range is judged
 * before the conversion so that the number is still the one given. The property type supplies the
 * name, the target type and the limits, and the hooks for errors, code bindings and subscriptions
 * do nothing at this level.
 */
#include "ZVProperty.h"

#include "ErrorLog.h"
#include "LogicParseContext.h"
#include "LogicVMModule.h"
#include "PropertyMetadata.h"
#include "PropertyModelModule.h"
#include "TextOutputString.h"
#include "TextOutput.h"
#include "Value.h"
#include "ValueType.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObject.h"
#include "ZVUtf8.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// The object must not be null. It receives this pointer while only the base part exists, so a
// virtual call made from AddProperty would not reach a derived class's override.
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
    // The owning object goes along because the metadata may depend on it, as with a reference
    // property's filter callback.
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

namespace {

// The integer, bit-string and real types: a text given for one of them is
// read as a number, whole.
bool IsNumberPropertyType(ElementaryType type)
{
    // Relies on the order of ElementaryType: a new enumerator placed between ET_SINT and ET_LWORD
    // would count as a number here and in the next function.
    return (type >= ET_SINT && type <= ET_LWORD) || type == ET_REAL || type == ET_LREAL;
}

// The integer and bit-string types: a property of one holds whole numbers.
bool IsWholeNumberPropertyType(ElementaryType type)
{
    return type >= ET_SINT && type <= ET_LWORD;
}

bool IsSignedType(ElementaryType type)
{
    return type == ET_SINT || type == ET_INT || type == ET_DINT || type == ET_LINT;
}

// The whole number a value holds: an integer or bit-string value, a BOOL, or
// a REAL or LREAL that is finite, whole and below 2^64 in magnitude. False
// for a number that is not whole (2.5, NaN, an infinity), and for a value
// of any other type.
bool WholeNumberOf(CValue const& value, __int128& number)
{
    ElementaryType const type = value.GetType();
    if (type == ET_REAL || type == ET_LREAL) {
        double const x = type == ET_REAL ? static_cast<double>(value.GetREAL()) : value.GetLREAL();
        // The size test has to come before the cast below, since converting a double of 2^64 or
        // more to uint64_t is undefined. For 2.5, trunc gives 2 and the value is refused.
        if (!std::isfinite(x) || x != std::trunc(x) || std::fabs(x) >= 18446744073709551616.0)
            return false;
        // The magnitude is converted without its sign, which is put back afterwards: -3.0 becomes
        // 3, then -3.
        __int128 const magnitude = static_cast<uint64_t>(std::fabs(x));
        number = x < 0 ? -magnitude : magnitude;
        return true;
    }
    if (type == ET_BOOL) {
        number = value.GetBool() ? 1 : 0;
        return true;
    }
    if (!IsWholeNumberPropertyType(type))
        return false;
    // Works on a copy, so the caller's value keeps its type, and discards messages because the
    // caller reports the failure. Signed and unsigned types widen separately: a ULINT above 2^63-1
    // would not fit a LINT.
    CValue wide(value);
    CErrorLogToNull quiet;
    if (IsSignedType(type)) {
        if (!wide.ChangeType(quiet, ErrorLocationNull(), ET_LINT))
            return false;
        number = static_cast<long long>(wide.GetLINT());
    } else {
        if (!wide.ChangeType(quiet, ErrorLocationNull(), ET_ULINT))
            return false;
        number = static_cast<unsigned long long>(wide.GetULINT());
    }
    return true;
}

// The least and greatest values of a whole-number type.
void WholeRangeOf(ElementaryType type, __int128& least, __int128& greatest)
{
    // The 64 bits stand for the types the switch does not name, such as LINT, ULINT and LWORD.
    int bits = 64;
    switch (type) {
    case ET_SINT:
    case ET_USINT:
    case ET_BYTE: bits = 8; break;
    case ET_INT:
    case ET_UINT:
    case ET_WORD: bits = 16; break;
    case ET_DINT:
    case ET_UDINT:
    case ET_DWORD: bits = 32; break;
    default: break;
    }
    if (IsSignedType(type)) {
        // With 8 bits this gives -128 to 127, and the unsigned branch 0 to 255. The shifts need
        // __int128, as 1 shifted by 64 does not fit a 64-bit integer.
        least = -(static_cast<__int128>(1) << (bits - 1));
        greatest = (static_cast<__int128>(1) << (bits - 1)) - 1;
    } else {
        least = 0;
        greatest = (static_cast<__int128>(1) << bits) - 1;
    }
}

// Tokens that end a value in the text form: after a number, anything else
// with no blank between is part of what the writer meant as the value.
bool EndsValue(int type)
{
    return type == ParseTokenEOF || type == ParseTokenWhitespace || type == ParseTokenEndOfLine ||
           type == LogicTokenComment || type == LogicTokenCppComment || type == LogicTokenPragma || type == ';';
}

} // namespace

bool CZVProperty::CheckFinite(ErrorLocation const& where, CValue const& value, CErrorLog& errors) const
{
    // Stays 0 for types other than REAL and LREAL, which therefore pass as finite.
    double number = 0.0;
    if (value.GetType() == ET_LREAL)
        number = value.GetLREAL();
    else if (value.GetType() == ET_REAL)
        number = static_cast<double>(value.GetREAL());
    if (std::isfinite(number))
        return true;
    CTextOutputString text;
    value.GetAsText(nullptr, text);
    errors.LogError(where, g_PropertyModelModule, PM_MSG_NOT_FINITE, GetName().c_str(), text.GetString().c_str());
    return false;
}

// Judges the number before it is converted. For a USINT property 3.0 passes, while 2.5 and 300 are
// refused. The written text, when given, replaces the value's own text in the out-of-range
// message.
bool CZVProperty::CheckWholeInRange(ErrorLocation const& where, CValue const& value, CErrorLog& errors,
                                    char const* written) const
{
    ElementaryType const type = m_pType->GetElementaryType();
    if (!IsWholeNumberPropertyType(type))
        return true;
    ElementaryType const given = value.GetType();
    if (given != ET_BOOL && given != ET_REAL && given != ET_LREAL && !IsWholeNumberPropertyType(given))
        return true;   // no number: the type conversion decides
    __int128 number = 0, least = 0, greatest = 0;
    WholeRangeOf(type, least, greatest);
    // The order of the tests matters: number means something only once WholeNumberOf has returned
    // true.
    if (!WholeNumberOf(value, number) || number < least || number > greatest) {
        CTextOutputString text;
        if (written == nullptr)
            value.GetAsText(nullptr, text);
        errors.LogError(where, g_61131VMModule, ZVVM_MSG_VALUE_OUT_OF_RANGE,
                        written != nullptr ? written : text.GetString().c_str(), CValueType::GetTypeName(type, false));
        return false;
    }
    // The property's own range, where its type gives one.
    __int128 bound = 0;
    // A limit that WholeNumberOf cannot read as a whole number is taken as no limit. The
    // comparison uses the exact bound; the cast to double affects only the message.
    if (WholeNumberOf(m_pType->GetMinimumValue(), bound) && number < bound) {
        errors.LogError(where, g_PropertyModelModule, PM_MSG_MINIMUM_VALUE, GetName().c_str(),
                        static_cast<double>(bound));
        return false;
    }
    if (WholeNumberOf(m_pType->GetMaximumValue(), bound) && number > bound) {
        errors.LogError(where, g_PropertyModelModule, PM_MSG_MAXIMUM_VALUE, GetName().c_str(),
                        static_cast<double>(bound));
        return false;
    }
    return true;
}

bool CZVProperty::CheckTextLength(ErrorLocation const& where, CValue const& value, CErrorLog& errors) const
{
    unsigned int const most = m_pType->GetMaximumTextUnits();
    // A maximum of 0 means no limit, and values that are not strings have no length to check.
    if (most == 0 || !value.IsTypeOf(ET_ANY_STRING))
        return true;
    std::string text;
    value.GetStringValue(text);
    // Counts UTF-16 units, not bytes or characters: a character outside the Basic Multilingual
    // Plane takes two.
    unsigned int const units = zv_utf16len_of_zvchar(text.data(), static_cast<unsigned>(text.size()), 0xFFFFFFFFu);
    if (units <= most)
        return true;
    errors.LogError(where, g_PropertyModelModule, PM_MSG_TEXT_TOO_LONG, GetName().c_str(), units, most);
    return false;
}

bool CZVProperty::ConvertValue(ErrorLocation const& where, CValue const& in, CValue& out, CErrorLog& errors) const
{
    ElementaryType const type = m_pType->GetElementaryType();
    if (in.GetType() == ET_WSTRING) {
        // A WSTRING given to an enumeration is an option text, never an index: "2" is accepted
        // only if an option reads "2". The lookup uses the error log's locale because this method
        // is given none.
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
    // From here on out is overwritten even if a later step fails, so callers may use it only when
    // the result is true.
    out = in;
    // Must precede the range check, which lets anything that is not a number through: the text
    // "300" has to become 300 before a USINT property can refuse it.
    if (IsNumberPropertyType(type) && !out.ChangeTextToNumber(errors, where))
        return false;
    if (!CheckWholeInRange(where, out, errors))
        return false;
    if (out.GetType() != type && !out.ChangeType(errors, where, type))
        return false;
    // Checked on the converted value, because REAL has a smaller range than LREAL and the result
    // is what will be stored.
    return CheckFinite(where, out, errors) && CheckTextLength(where, out, errors);
}

bool CZVProperty::ReadValue(CZVLocale const& locale, CLogicParseContext& context, CLogicToken& token,
                            CValue& value) const
{
    ElementaryType const type = m_pType->GetElementaryType();
    std::string text = token.Text();
    if (token.Type() == LogicTokenInteger || token.Type() == LogicTokenReal) {
        // Whatever touches the number belongs to it: "2abc" is one text,
        // never 2 followed by more.
        for (;;) {
            // For "2abc;" the text grows to "2abc" and the semicolon stops the loop. End of input
            // also counts as an end, so the loop cannot run past it.
            CLogicToken next;
            int const nextType = context.GetNextLogicToken(next);
            if (EndsValue(nextType)) {
                // The token that ended the value is handed back, since it belongs to whoever
                // parses next.
                context.ReplaceToken(std::move(next));
                break;
            }
            text += next.Text();
        }
    }
    // Such a run is read as a text on its way to a number is, whole.
    if (text != token.Text() ? !value.StringToNumber(context, token.Location(), text.c_str())
                             : !value.InitialiseFromToken(context, token, type))
        return false;
    // Unlike ConvertValue, this accepts any string type as an option text and looks it up in the
    // caller's locale.
    if (auto const* enumeration = dynamic_cast<CZVObjPropertyTypeEnum const*>(m_pType);
        enumeration != nullptr && value.IsTypeOf(ET_ANY_STRING)) {
        std::string text;
        value.GetStringValue(text);
        int index = 0;
        if (!enumeration->LookupOptionIndex(locale, text.c_str(), index))
            return false;
        // The index carries on as a DINT through the range check and the conversion below, like a
        // number that was typed in.
        value.SetInteger(index, ET_DINT);
    }
    if (IsNumberPropertyType(type) && !value.ChangeTextToNumber(context, token.Location()))
        return false;
    // A number is named as written (1e999, not the infinity it reads as).
    bool const number = token.Type() == LogicTokenInteger || token.Type() == LogicTokenReal;
    if (!CheckWholeInRange(token.Location(), value, context, number ? text.c_str() : nullptr))
        return false;
    if (!value.ChangeType(context, token.Location(), type))
        return false;
    return CheckFinite(token.Location(), value, context) && CheckTextLength(token.Location(), value, context);
}

// Reads into a local value first, so a text that is refused leaves the property as it was.
bool CZVProperty::LoadValue(CZVLocale const& locale, CLogicParseContext& context, CLogicToken& token)
{
    CValue value;
    if (!ReadValue(locale, context, token, value))
        return false;
    SetPropertyValue(value, context);
    return true;
}

void CZVProperty::SavePropertyValue(CTextOutput& out) const
{
    // Writes the name, then := and the value as a literal; LoadValue takes up the value part only.
    out.Print("%s:=", GetName().c_str());
    CValue value;
    GetValue(value);
    value.GetAsLiteral(out);
}

// Messages are discarded, so the returned code is all the caller learns about a failure.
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

// Demands the exact type and converts nothing: an INT is refused where a DINT is accepted.
bool CZVProperty::CheckValueType(CValue const& value, ElementaryType accepted, CErrorLog& errors) const
{
    if (value.GetType() == accepted)
        return true;
    ReportInvalidTypeError(accepted, value, errors);
    return false;
}

// Meant for short texts: vsnprintf cuts the result to 63 characters plus the terminator. The
// arguments must match the format, as nothing here checks them.
std::string CZVProperty::FormatText(char const* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}
