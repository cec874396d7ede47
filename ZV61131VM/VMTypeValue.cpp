// Sizes of logic variables described by a TYPE value.
#include "VMTypeValue.h"

#include "ValueType.h"

unsigned CVMTypeValue::GetBufferSize() const
{
    switch (m_ElementType) {
    case ET_STRING: return 2u + m_Length;
    case ET_WSTRING: return 2u * (m_Length + 1u);
    default: return CValueType::GetSize(static_cast<ElementaryType>(m_ElementType));
    }
}
