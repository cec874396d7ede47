#include "DirectlyLocatedVariables.h"

namespace {
// The length of a string whose maximum the host does not give.
constexpr unsigned GenericStringLength = 254;
}  // namespace

void DirectlyLocatedType::SetGenericReadOnlyString(ElementaryType stringType)
{
    m_HostFlag = false;
    m_Type = stringType;
    m_ElementType = ET_UNDEFINED;
    m_Length = GenericStringLength;
    m_Reference = true;
}

void DirectlyLocatedType::SetTypeInfo(bool hostFlag, ElementaryType type, ElementaryType elementType,
                                      unsigned sizeOrCount, bool referenceFlag)
{
    m_HostFlag = hostFlag;
    if (type == ET_POINTER) {
        if (elementType == ET_STRING || elementType == ET_WSTRING) {
            // A pointer to a string is handed to the compiler as the string itself.
            m_Type = elementType;
            m_ElementType = ET_UNDEFINED;
            m_Length = GenericStringLength;
            m_Reference = true;
        } else {
            m_Type = type;
            m_ElementType = elementType;
            m_Length = 1;
            m_Reference = referenceFlag;
        }
        return;
    }
    m_Type = type;
    m_ElementType = elementType;
    m_Reference = referenceFlag;
    // The size of a string variable includes its 16-bit length word.
    if (type == ET_WSTRING)
        m_Length = sizeOrCount / 2 >= 2 ? sizeOrCount / 2 - 2 : 0;
    else if (type == ET_STRING)
        m_Length = sizeOrCount >= 2 ? sizeOrCount - 2 : 0;
    else
        m_Length = 1;
}

bool CDirectlyLocatedVariables::LoadLocatedValue(PointerValue const&, ElementaryType, unsigned, CValue&) const
{
    return false;
}

bool CDirectlyLocatedVariables::LogRefusedAddress(PointerValue const&, CErrorLog&) const
{
    return false;
}

bool CDirectlyLocatedVariables::StoreLocatedValue(CClientAccessContext const&, PointerValue const&, unsigned,
                                                  CValue const&, CErrorLog&, unsigned&) const
{
    return false;
}
