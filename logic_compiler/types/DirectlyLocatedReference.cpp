/*
 * Turns a tag reference token into a tag name, an address and a type that generated code can use.
 * The name is decoded when the token is set, but a bad escape is only reported at lookup, when a
 * log is at hand. Lookup makes the name absolute, asks the host for address and type, and builds
 * the type object. Where no host lookup is made, the type can be derived from a value instead,
 * with the address set separately. Both ways share one type builder, and the first type built
 * stays for the life of the reference.
 */
#include "DirectlyLocatedReference.h"

#include "BuiltInTypes.h"
#include "CompositeValue.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicTagReferenceScan.h"
#include "TagName.h"
#include "TypeAndInitialValue.h"
#include "TypeArray.h"
#include "TypeDerived.h"
#include "TypePointer.h"
#include "TypeString.h"
#include "Value.h"

CDirectlyLocatedReference::CDirectlyLocatedReference() { m_Address.SetNull(); }

CDirectlyLocatedReference::~CDirectlyLocatedReference() { delete m_pType; }

// There is no log here, so a failed decoding is only remembered in m_bNameRead;
// FindDirectlyLocatedReference reads the name again with a log to report it.
void CDirectlyLocatedReference::SetTagReferenceToken(CLogicToken const& token)
{
    m_Token = token;
    m_bNameRead = ReadName(m_TagName, nullptr);
}

bool CDirectlyLocatedReference::ReadName(std::string& name, CErrorLog* log) const
{
    // The quoted string after the '%', read as the tree reads the names it
    // writes into references; an unterminated one up to the end.
    std::string const& text = m_Token.Text();
    size_t const start = !text.empty() && text[0] == '%' ? 1 : 0;
    char const quote = start < text.size() ? text[start] : '\'';
    size_t end = text.size();
    // The length test keeps a lone opening quote from being taken as its own closing quote. For
    // %'Tank', start is 1 and end drops from 7 to 6, which leaves the four characters of Tank; for
    // %' alone the name is empty.
    if (end > start + 1 && text[end - 1] == quote)
        --end;
    std::string const written = end > start + 1 ? text.substr(start + 1, end - start - 1) : std::string();
    CErrorLogToNull ignored;
    return ReadLogicTagReferenceName(log != nullptr ? *log : ignored, GetLocation(), written, quote, name);
}

bool CDirectlyLocatedReference::FindDirectlyLocatedReference(std::string const& hostTagName,
                                                             CDirectlyLocatedVariables* variables, CErrorLog& log)
{
    if (!m_bNameRead) {
        // Error 207 at the reference: a name cut at the escape would be
        // another tag's.
        std::string ignored;
        ReadName(ignored, &log);
        return false;
    }
    if (variables == nullptr) {
        log.LogError(GetLocation(), g_LogicCompilerModule, LC_MSG_DIRECTLY_LOCATED_NOT_SUPPORTED);
        return false;
    }
    // The absolute form is used for the lookup only. Messages keep the name as it was written in
    // the source.
    CTagName absolute(m_TagName);
    absolute.ToAbsolute(hostTagName);
    DirectlyLocatedType type;
    // Only a result of exactly 1 counts as found. The same call fills m_Address and the type
    // description used below.
    m_bFound = variables->FindLocatedVariableAddress(absolute.TagName(), m_Address, type) == 1;
    if (!m_bFound) {
        log.LogError(GetLocation(), g_LogicCompilerModule, LC_MSG_TAG_NOT_FOUND, m_TagName.c_str());
        return false;
    }
    SetTagReferenceTypeInformation(type.m_Type, type.m_ElementType, type.m_Length, type.m_Reference);
    return CheckTypeIsSupported(log);
}

bool CDirectlyLocatedReference::CheckTypeIsSupported(CErrorLog& log) const
{
    if (m_pType != nullptr)
        return true;
    std::string const text = "Directly located variable '" + m_TagName + "', its type is not supported.";
    log.LogError(GetLocation(), g_LogicCompilerModule, LC_MSG_INTERNAL_LOGIC_ERROR, text.c_str());
    return false;
}

// Once a type exists, a call returns before changing anything, including the found and read-only
// flags. If no type could be built, m_pType stays null and a later call tries again.
void CDirectlyLocatedReference::SetTagReferenceTypeInformation(ElementaryType type, ElementaryType elementType,
                                                               unsigned int count, bool readOnly)
{
    if (m_pType != nullptr)
        return;
    m_bFound = true;
    m_bReadOnly = readOnly;
    CTypeBase* made = nullptr;
    switch (type) {
    case ET_POINTER: {
        // The pointer type takes a keyword token, so one is made up at the reference's location
        // and translated to its keyword type as if it had been written in the source.
        CLogicToken keyword("REF_TO", GetLocation());
        keyword.TranslateKeywordToken();
        CTypeBase const* target = CBuiltInTypes::GetElementaryType(elementType);
        if (target != nullptr)
            made = new CTypePointer(keyword, new CTypeDerived(target, m_Token), true);
        break;
    }
    case ET_COMPOSITE: {
        CTypeBase const* element = CBuiltInTypes::GetElementaryType(elementType);
        if (element != nullptr) {
            auto* array = new CTypeArray;
            array->Set1DimensionArray(0, count, 0, new CTypeDerived(element, m_Token));
            made = array;
        }
        break;
    }
    case ET_STRING:
    case ET_WSTRING: made = new CTypeString(count, m_Token, type == ET_WSTRING); break;
    default:
        if (CTypeBase const* elementary = CBuiltInTypes::GetElementaryType(type))
            made = new CTypeDerived(elementary, m_Token);
        break;
    }
    // A type the compiler does not know leaves the reference untyped; the
    // lookup reports it (CheckTypeIsSupported), so the compile stops there.
    if (made != nullptr)
        m_pType = new CTypeAndInitialValue(made, GetLocation(), nullptr);
}

void CDirectlyLocatedReference::SetTagReferenceTypeInformation(CValue const& value)
{
    if (m_pType != nullptr)
        return;
    ElementaryType const type = value.GetType();
    ElementaryType element = ET_UNDEFINED;
    unsigned count = 0;
    // A value shows only its present text and no declared capacity, so strings get a fixed length
    // of 254 however long the text is now.
    if (type == ET_STRING || type == ET_WSTRING) {
        count = 254;
    } else if (type == ET_COMPOSITE && value.GetCompositeValue() != nullptr) {
        element = value.GetCompositeValue()->GetType();
        count = value.GetCompositeValue()->GetElementCount();
    }
    // A reference typed from a value is marked read-only, since a value carries no access
    // information.
    SetTagReferenceTypeInformation(type, element, count, true);
}
