/*
 * Moves a state and its chain of parents through the transfer cycle, each by its own current
 * state.
 */
#include "ModifiedState.h"

void ModifiedState::SetModified()
{
    // The walk goes on past states already modified, since a parent may still need its own
    // transition.
    for (ModifiedState* s = this; s != nullptr; s = s->m_pParent) {
        if (s->m_State == Unchanged)
            s->m_State = Modified;
        else if (s->m_State == TransferInProgress)
            s->m_State = ModifiedDuringTransfer;
    }
}

void ModifiedState::SetTransferStarted()
{
    for (ModifiedState* s = this; s != nullptr; s = s->m_pParent)
        if (s->m_State == Modified)
            s->m_State = TransferInProgress;
}

void ModifiedState::SetTransferComplete(bool ok)
{
    for (ModifiedState* s = this; s != nullptr; s = s->m_pParent) {
        if (s->m_State == TransferInProgress)
            s->m_State = ok ? Unchanged : Modified;
        else if (s->m_State == ModifiedDuringTransfer)
            s->m_State = Modified;
    }
}
