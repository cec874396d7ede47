#include "STStatement.h"

VMInstructionMarker const* CSTStatement::GetLoopExitCodeOffset() const
{
    return m_pParent != nullptr ? m_pParent->GetLoopExitCodeOffset() : nullptr;
}
