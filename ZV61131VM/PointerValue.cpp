// Pointer arithmetic of logic pointers.
#include "PointerValue.h"

void PointerValue::AddOffset(unsigned int n)
{
    switch (m_Area) {
    case Null:
        break;
    case Tag:
        // The offset within a tag is 16 bits wide and wraps there.
        m_Frame = static_cast<uint16_t>(m_Frame + n);
        break;
    default:
        m_Offset += n;
        break;
    }
}
