/*
 * Empties a detection's collected results and writes the gathered configuration text out.
 */
#include "DetectedConfiguration.h"

#include "TextOutput.h"

void CDetectedConfiguration::Clear()
{
    m_Devices.clear();
    m_Configuration.clear();
}

void CDetectedConfiguration::GetConfiguration(CTextOutput& out) const
{
    out.WriteString(m_Configuration);
}
