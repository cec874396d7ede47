#include "AllenBradleyModelIdentity.h"

#include "IORxFrame.h"

void AllenBradleyModelIdentity::ExtractModelFromDiagnosticStatusResponse(IORxFrame const& data)
{
    m_Status.resize(data.GetLength());
    if (!m_Status.empty())
        data.GetBytes(0, data.GetLength(), m_Status.data());
}
