// The texts of the POINTER, COMPOSITE and TYPE payloads of values.
#include "CompositeValue.h"
#include "PointerValue.h"
#include "VMTypeValue.h"
#include "Value.h"

#include "TextOutput.h"

#include <cstdio>

namespace {

// An array prints at most this many elements, then ", ...".
constexpr unsigned MaxPrintedElements = 16;

} // namespace

// Writes one line of text into the caller's buffer and returns that same pointer, so the call can
// serve directly as a print argument. The buffer must hold at least 64 bytes, because snprintf is
// told that size whatever the caller really allocated.
char* PointerValue::FormatPointerValue(char* buffer) const
{
    constexpr size_t size = 64;
    switch (m_Area) {
    case Null:
        std::snprintf(buffer, size, "Null");
        break;
    case Global:
        std::snprintf(buffer, size, "Global: %u", static_cast<unsigned>(m_Offset));
        break;
    case Local:
        std::snprintf(buffer, size, "Local: Frame %hu Offset %u", static_cast<unsigned short>(m_Frame),
                      static_cast<unsigned>(m_Offset));
        break;
    case Temp:
        std::snprintf(buffer, size, "Temp: Frame %hu Offset %u", static_cast<unsigned short>(m_Frame),
                      static_cast<unsigned>(m_Offset));
        break;
    // For a tag the two fields swap roles: m_Offset carries the id and m_Frame the offset.
    case Tag:
        std::snprintf(buffer, size, "Tag: Id %u Offset %hu", static_cast<unsigned>(m_Offset),
                      static_cast<unsigned short>(m_Frame));
        break;
    case GlobalConstant:
        std::snprintf(buffer, size, "GlobalConstant: %u", static_cast<unsigned>(m_Offset));
        break;
    case MemBlockPtr:
        std::snprintf(buffer, size, "MemBlockPtr: Type %u Id %u", static_cast<unsigned>(m_Frame),
                      static_cast<unsigned>(m_Offset));
        break;
    default:
        std::snprintf(buffer, size, "Invalid location %d", static_cast<int>(m_Area));
        break;
    }
    return buffer;
}

void CCompositeValue::Print(CTextOutput& out) const
{
    out.Print("%s", GetTypeName(false));
    // An empty composite prints as "[]" without the inner spaces used below.
    if (m_Count == 0) {
        out.Print("[]");
        return;
    }
    out.Print("[ ");
    // With 17 elements, 16 are printed and the text ends in ", ... ]".
    unsigned const printed = m_Count < MaxPrintedElements ? m_Count : MaxPrintedElements;
    CValue element;
    for (unsigned i = 0; i < printed; ++i) {
        if (i > 0)
            out.Print(", ");
        // The separator is already out, so an element that GetElement can't deliver leaves an
        // empty place between commas and later elements keep their position.
        if (GetElement(i, element))
            element.GetAsLiteral(out);
    }
    if (m_Count > MaxPrintedElements)
        out.Print(", ...");
    out.Print(" ]");
}

void CVMTypeValue::PrintTypeValue(CTextOutput& out) const
{
    out.Print("%s", CValueType::GetTypeName(static_cast<ElementaryType>(m_ElementType), false));
    // Length 0 means no suffix: a STRING element type prints "STRING[80]" with length 80 and plain
    // "STRING" with 0.
    if (m_Length != 0)
        out.Print("[%u]", static_cast<unsigned>(m_Length));
}
