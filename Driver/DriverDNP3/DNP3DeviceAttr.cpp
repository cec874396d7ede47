/*
 * Receives parsed group 0 values as a parser output and keeps them in parallel arrays, where one
 * slot number picks the text, the integer and the reported flag. The getters use the same lookup
 * from variation to slot, so an unlisted variation gives an empty text, 0 or false instead of an
 * index out of range.
 */
#include "DNP3DeviceAttr.h"

#include "Value.h"

unsigned char const DNP3DeviceAttr::DeviceAttr[DNP3DeviceAttr::DeviceAttrCount] = {252, 250, 249, 248,
                                                                                  243, 242, 241, 240};

int DNP3DeviceAttr::SlotOf(unsigned variation)
{
    for (unsigned i = 0; i < DeviceAttrCount; ++i)
        if (DeviceAttr[i] == variation)
            return static_cast<int>(i);
    return -1;
}

void DNP3DeviceAttr::OnStaticValue(int group, int variation, int, CValue& value, unsigned short)
{
    if (group != 0)
        return;
    // Variation 243 is fifth in the list and gets slot 4; an unlisted one gets -1 and is dropped.
    int const slot = SlotOf(static_cast<unsigned>(variation));
    if (slot < 0)
        return;
    if (variation == 241 || variation == 240) {
        switch (value.GetType()) {
        case ET_SINT: m_Integers[slot] = value.GetSINT(); break;
        case ET_USINT: case ET_BYTE: m_Integers[slot] = value.GetUSINT(); break;
        case ET_INT: m_Integers[slot] = value.GetINT(); break;
        case ET_UINT: case ET_WORD: m_Integers[slot] = value.GetUINT(); break;
        case ET_DINT: m_Integers[slot] = value.GetDINT(); break;
        case ET_UDINT: case ET_DWORD: m_Integers[slot] = value.GetUDINT(); break;
        case ET_LINT: m_Integers[slot] = value.GetLINT(); break;
        default: return;
        }
    } else {
        // A value of an unfitting type leaves before the flag is set, so it neither marks the slot
        // nor overwrites an earlier report.
        if (value.GetType() != ET_STRING && value.GetType() != ET_WSTRING)
            return;
        value.GetStringValue(m_Texts[slot]);
    }
    m_bReported[slot] = true;
}

void DNP3DeviceAttr::OnUnsupportedFeature(unsigned int, char const*) {}

std::string const& DNP3DeviceAttr::GetText(unsigned variation) const
{
    // Static, because the caller receives a reference that must outlive this call.
    static std::string const none;
    int const slot = SlotOf(variation);
    return slot < 0 ? none : m_Texts[slot];
}

int64_t DNP3DeviceAttr::GetInteger(unsigned variation) const
{
    int const slot = SlotOf(variation);
    return slot < 0 ? 0 : m_Integers[slot];
}

bool DNP3DeviceAttr::Has(unsigned variation) const
{
    int const slot = SlotOf(variation);
    return slot >= 0 && m_bReported[slot];
}
