#pragma once

// The value of one property type on one object. The constructor enters the
// value in its object; the concrete classes hold the value natively, give it
// as a CValue and as text, and accept a new value with a type check (and,
// for some, a range check): SetPropertyValue returns 1 rejected (message
// logged, value unchanged), 2 unchanged, 3 changed.
//
// The base also converts incoming values to the property's type and reads
// and writes the property entry of the text configuration:
// <name>:=<logic literal>;
#include "PropertyModelExport.h"

#include "ElementaryType.h"

#include <memory>
#include <string>

class CDataSubscriptionClient;
class CErrorLog;
class CLogicIdGenerator;
class CLogicModuleMap;
class CLogicParseContext;
class CLogicToken;
class COutputLog;
class CPropertyMetadata;
class CTextOutput;
class CValue;
class CValueType;
class CZVLocale;
class CZVObject;
class CZVObjPropertyGroup;
class CZVObjPropertyType;
class ErrorLocation;

class PROPERTY_MODEL_API CZVProperty {
public:
    // Enters the value in the object (which must outlive it).
    CZVProperty(CZVObject* object, CZVObjPropertyType const* type);
    CZVProperty(CZVProperty const&) = delete;
    CZVProperty& operator=(CZVProperty const&) = delete;
    virtual ~CZVProperty();

    virtual void GetValue(CValue& value) const = 0;
    virtual void GetTextValue(std::string& text) const = 0;
    virtual int SetPropertyValue(CValue const& value, CErrorLog& errors) = 0;

    // Hooks for values that carry logic bindings, tag references or compiled
    // code; the defaults do nothing.
    virtual bool HasErrors() const;
    virtual void GetErrors(std::string& text, COutputLog& log) const;
    virtual void AllocateUniqueIdsToDataAndCodeBindings(CLogicIdGenerator& ids);
    virtual void AddTagReferencesToDataSubscription(std::string const& hostTagName, CDataSubscriptionClient* client);
    virtual void PropagateSubscriptionResultToTagReferences(std::string const& hostTagName,
                                                            CDataSubscriptionClient const* client);
    virtual void AddDataAndCodeBindingsToModuleMap(CLogicModuleMap& map);
    virtual void PrintCodeErrors(CTextOutput& out) const;

    // The property type's metadata for the owning object.
    virtual std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale,
                                                                   unsigned int version) const;

    CZVObject* GetObject() const { return m_pObject; }
    CZVObjPropertyType const* GetPropertyType() const { return m_pType; }
    std::string const& GetName() const;
    CZVObjPropertyGroup* GetGroup() const;

    // Prepares a value for SetPropertyValue: a WSTRING given to an
    // enumeration is looked up among the option texts (message 804 when no
    // option has it); anything else is converted to the property's type, a
    // text for a number property read whole (CValue::ChangeTextToNumber:
    // "2abc" and "0x10" are refused, not cut). A REAL or LREAL property
    // takes only a finite number: NaN and the infinities are message 808.
    // An integer or bit-string property takes only a whole number within
    // its type and its property type's range (CheckWholeInRange), never one
    // rounded, saturated or wrapped into it; a bounded text property only
    // a text within its bound (CheckTextLength), never one cut to it.
    // Errors are logged at where; false on failure.
    bool ConvertValue(ErrorLocation const& where, CValue const& in, CValue& out, CErrorLog& errors) const;

    // Reads the value of a property entry from its literal token, as
    // ConvertValue takes a value: a literal of the property's type, or for
    // an enumeration an option text in the locale's language. A number
    // literal must stand whole: text that follows it with no blank between
    // ("2abc", "9O", "0x10", "1,5") makes the whole run a text that is not
    // a number. False, after logging at the token, when the literal is bad,
    // not whole, names no option, does not convert or is not finite for a
    // REAL or LREAL property. Nothing is set.
    bool ReadValue(CZVLocale const& locale, CLogicParseContext& context, CLogicToken& token, CValue& value) const;
    // ReadValue, then the value is set. A value the property refuses is
    // reported through the context and still gives true.
    bool LoadValue(CZVLocale const& locale, CLogicParseContext& context, CLogicToken& token);
    // "<name>:=" and the value as a logic literal; the caller writes ";".
    void SavePropertyValue(CTextOutput& out) const;
    // Sets a WSTRING of the text without conversion, messages dropped.
    int SetPropertyValueFromString(std::string const& text);
    // Message 801 with the name, the given type and the expected type.
    void ReportInvalidTypeError(ElementaryType expected, CValueType const& actual, CErrorLog& errors) const;

protected:
    // For a property of an integer or bit-string type, given a number (an
    // integer, a BOOL, a REAL or LREAL): false after message 202 of the
    // logic module when the number is not whole or lies outside the type
    // (2.5, 1e999, -5 or 70000 for a UINT), or after 806 or 807 when it
    // lies outside the minimum or maximum of the property type (5000 for a
    // severity of 0-1000). Values of other types are left to the conversion.
    // Message 202 names written when given (the number as the text has it).
    bool CheckWholeInRange(ErrorLocation const& where, CValue const& value, CErrorLog& errors,
                           char const* written = nullptr) const;
    // False after message 808 when the property is REAL or LREAL and the
    // value, of that type, is NaN or an infinity.
    bool CheckFinite(ErrorLocation const& where, CValue const& value, CErrorLog& errors) const;
    // False after message 809 when the property type bounds its text
    // (GetMaximumTextUnits) and the value is a text of more UTF-16 units.
    bool CheckTextLength(ErrorLocation const& where, CValue const& value, CErrorLog& errors) const;
    // True when the value has the accepted type; otherwise message 801 and
    // false.
    bool CheckValueType(CValue const& value, ElementaryType accepted, CErrorLog& errors) const;
    // printf into a text of at most 64 bytes.
    static std::string FormatText(char const* format, ...) __attribute__((format(printf, 1, 2)));

private:
    CZVObject* m_pObject;
    CZVObjPropertyType const* m_pType;
};
