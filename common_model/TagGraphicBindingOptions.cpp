/*
 * Keeps a tag's graphic binding options in a linked list and carries them between module messages,
 * a binary stream and text output. The save and load methods handle the count and leave the
 * content to the option objects. Loading adds to what is already held, so a caller that wants to
 * replace the options clears the list first.
 */
#include "TagGraphicBindingOptions.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVModule.h"
#include "InputBytesLeft.h"

#include <cstring>

namespace {

// Empty name, type byte and binding count.
constexpr unsigned MinOptionBytes = 6;

} // namespace

CTagGraphicBindingOption& CTagGraphicBindingOptions::AddNewBindingOption(CZVLocale const& locale, CZVModule const& module,
                                                                         unsigned nameId, BindingType type)
{
    char name[MaxNameBytes];
    module.LoadResourceString(locale, nameId, name, sizeof name);
    return m_Options.emplace_back(name, static_cast<unsigned>(std::strlen(name)), type);
}

CTagGraphicBindingOption const* CTagGraphicBindingOptions::LookupBindingOption(int index) const
{
    if (m_Options.empty())
        return nullptr;
    // Negative indexes are caught here, which makes the unsigned cast in the following bound check
    // lossless.
    if (index < 1)
        return &m_Options.front();
    if (static_cast<size_t>(index) >= m_Options.size())
        return nullptr;
    auto it = m_Options.begin();
    std::advance(it, index);
    return &*it;
}

void CTagGraphicBindingOptions::SaveGraphicBindingOptions(CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Options.size());
    for (CTagGraphicBindingOption const& option : m_Options)
        option.SaveGraphicBindingOption(out);
}

void CTagGraphicBindingOptions::LoadGraphicBindingOptions(CBinaryInput& in)
{
    unsigned count = 0;
    in >> count;
    // The 64-bit cast keeps the product from wrapping: a count of 1,000,000,000 needs
    // 6,000,000,000 bytes, more than 32 bits can hold.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinOptionBytes);
    for (unsigned i = 0; i < count; ++i)
        m_Options.emplace_back().LoadGraphicBindingOption(in);
}

void CTagGraphicBindingOptions::PrintGraphicBindingOptions(CTextOutput& out) const
{
    for (CTagGraphicBindingOption const& option : m_Options)
        option.PrintGraphicBindingOption(out);
}
