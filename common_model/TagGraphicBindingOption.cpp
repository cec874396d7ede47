/*
 * Builds, transfers and prints one named set of property bindings for a graphic element. Bindings
 * are formatted to text as they are added and keep their order through saving, loading and
 * printing. The type is written ahead of the text length because the reader needs it to know
 * whether that length follows.
 */
#include "TagGraphicBindingOption.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ZVString.h"
#include "InputBytesLeft.h"

#include <cstdarg>

namespace {

// Two empty strings.
constexpr unsigned MinBindingBytes = 2;

} // namespace

// The length is explicit, so name may point into a longer string, but it must have at least
// nameLength bytes.
CTagGraphicBindingOption::CTagGraphicBindingOption(char const* name, unsigned nameLength, BindingType type)
    : m_Name(name, nameLength), m_Type(type)
{
}

void CTagGraphicBindingOption::AddPropertyBinding(char const* property, char const* format, ...)
{
    // The formatted text has to fit in 512 bytes with its terminator; anything longer is shortened
    // with an ellipsis.
    char text[MaxBindingTextBytes];
    va_list args;
    va_start(args, format);
    zv_vsprintf_with_elipsis(text, sizeof text, format, args);
    va_end(args);
    m_Bindings.push_back(PropertyBinding{property, text});
}

void CTagGraphicBindingOption::SaveGraphicBindingOption(CBinaryOutput& out) const
{
    out << m_Name << static_cast<unsigned char>(m_Type);
    // Must mirror the test in the loader, or the count would be read from the wrong place. For
    // other types the loader leaves the text length as it was.
    if (m_Type == BindingTypeText)
        out << m_EstimatedTextLength;
    out << static_cast<unsigned>(m_Bindings.size());
    for (PropertyBinding const& binding : m_Bindings)
        out << binding.m_Property << binding.m_Binding;
}

void CTagGraphicBindingOption::LoadGraphicBindingOption(CBinaryInput& in)
{
    unsigned char type = 0;
    in >> m_Name >> type;
    m_Type = static_cast<BindingType>(type);
    if (m_Type == BindingTypeText)
        in >> m_EstimatedTextLength;
    unsigned count = 0;
    in >> count;
    // Each pair takes at least one length byte per string, so 10 bindings need 20 bytes. Checking
    // first keeps the reserve below within what the input can hold.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinBindingBytes);
    m_Bindings.reserve(m_Bindings.size() + count);
    for (unsigned i = 0; i < count; ++i) {
        // The entry is added first and then filled in place, which spares copying the strings.
        PropertyBinding& binding = m_Bindings.emplace_back();
        in >> binding.m_Property >> binding.m_Binding;
    }
}

void CTagGraphicBindingOption::PrintGraphicBindingOption(CTextOutput& out) const
{
    out.PrintLine("%s (%s):", m_Name.c_str(), GetBindingTypeName(m_Type));
    for (PropertyBinding const& binding : m_Bindings)
        out.PrintLine("\t%s := %s", binding.m_Property.c_str(), binding.m_Binding.c_str());
}

// Takes a plain number because the loader casts the type byte as it comes; values outside 1 to 4
// end in the default.
char const* CTagGraphicBindingOption::GetBindingTypeName(unsigned type)
{
    switch (type) {
    case BindingTypeText:
        return "Text";
    case BindingTypeShape:
        return "Shape";
    case BindingTypeEmbeddedGraphic:
        return "EmbeddedGraphic";
    case BindingTypeEmbeddedTrend:
        return "EmbeddedTrend";
    default:
        return "Unkown";
    }
}
