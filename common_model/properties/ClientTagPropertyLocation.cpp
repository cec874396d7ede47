/*
 * Writes, reads and prints the address of a tag property. The kind decides which numbers follow
 * the tag, so the switches in saving and loading must name the same fields in the same order, and
 * both ends must pass the same link version.
 */
#include "ClientTagPropertyLocation.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

void ClientTagPropertyLocation::SaveLocation(unsigned short version, CBinaryOutput& out) const
{
    if (version < NoRecordVersionFrom)
        out << static_cast<unsigned short>(1);
    // The kind is held in 32 bits but travels as one byte.
    out << static_cast<unsigned char>(m_Kind) << m_Tag;
    switch (m_Kind) {
    case KindConfig:
    case KindData:
        out << m_Offset;
        break;
    case KindTagFunction:
        out << m_Function;
        break;
    case KindAlarm:
        out << m_Alarm << m_Offset;
        break;
    case KindTimer:
        out << m_Timer << m_Offset;
        break;
    default:
        break;
    }
    out << m_Indexed;
    if (m_Indexed)
        out << m_Index;
}

unsigned ClientTagPropertyLocation::LoadLocation(unsigned short version, CBinaryInput& in)
{
    if (version < NoRecordVersionFrom) {
        unsigned short recordVersion = 0;
        in >> recordVersion;
        if (recordVersion != 1)
            return LoadBadRecordVersion;
    }
    unsigned char kind = 0;
    in >> kind;
    // Checked before m_Kind is assigned, so a bad kind leaves the object unchanged.
    if (kind > KindTimer)
        return LoadBadKind;
    m_Kind = kind;
    in >> m_Tag;
    // Only the fields of this kind are read; the others, and m_Index when not indexed, keep their
    // earlier values.
    switch (m_Kind) {
    case KindConfig:
    case KindData:
        in >> m_Offset;
        break;
    case KindTagFunction:
        in >> m_Function;
        break;
    case KindAlarm:
        in >> m_Alarm >> m_Offset;
        break;
    case KindTimer:
        in >> m_Timer >> m_Offset;
        break;
    default:
        break;
    }
    in >> m_Indexed;
    if (m_Indexed)
        in >> m_Index;
    return LoadOk;
}

void ClientTagPropertyLocation::PrintLocation(CTextOutput& out) const
{
    // Alarm 2, offset 3 of tag 7 with index 5 prints as "Tag 7, Alarm:2.3[5]". Values above
    // INT_MAX show as negative numbers.
    out.Print("Tag %d, ", static_cast<int>(m_Tag));
    switch (m_Kind) {
    case KindConfig:
        out.Print("Config:%d", static_cast<int>(m_Offset));
        break;
    case KindData:
        out.Print("Data:%d", static_cast<int>(m_Offset));
        break;
    case KindTagFunction:
        out.Print("TagFunction:%hu", m_Function);
        break;
    case KindAlarm:
        out.Print("Alarm:%d.%d", static_cast<int>(m_Alarm), static_cast<int>(m_Offset));
        break;
    case KindTimer:
        out.Print("Timer:%d.%d", static_cast<int>(m_Timer), static_cast<int>(m_Offset));
        break;
    default:
        out.Print("Unknown");
        break;
    }
    if (m_Indexed)
        out.Print("[%d]", static_cast<int>(m_Index));
}
