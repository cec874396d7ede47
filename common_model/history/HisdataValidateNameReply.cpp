/*
 * Writes and reads the reply for one name, testing the version the same way in both directions so
 * that the scale is read in the layout it was written in.
 */
#include "HisdataValidateNameReply.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

void CHisdataValidateNameReply::SaveValidateNameReply(unsigned short version, CBinaryOutput& out) const
{
    out << m_Status << m_ServerHistoricId << static_cast<unsigned char>(m_DataType);
    if (version >= ScaleRecordVersion)
        m_Scale.SaveTagScale(version, out);
    else
        out << m_Scale.GetUnits() << m_Scale.GetMinimum() << m_Scale.GetMaximum();
}

void CHisdataValidateNameReply::LoadValidateNameReply(unsigned short version, CBinaryInput& in)
{
    unsigned char type = 0;
    in >> m_Status >> m_ServerHistoricId >> type;
    // Set before the scale is read, because the legacy scale loader needs it.
    m_DataType = static_cast<ElementaryType>(type);
    if (version >= ScaleRecordVersion)
        m_Scale.LoadTagScale(version, in);
    else
        m_Scale.LoadLegacyTagScale(m_DataType, in);
}
