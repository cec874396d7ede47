#pragma once

// What of the configuration still has to reach the standby server. States
// chain from a tag's parts up to the database: every transition is applied
// to the state and then to each parent in turn.
#include "ZVTagDatabaseExport.h"

class TAG_DATABASE_API ModifiedState {
public:
    enum State : unsigned {
        Unchanged = 0,
        Modified = 1,
        TransferInProgress = 2,
        ModifiedDuringTransfer = 3,
    };

    explicit ModifiedState(ModifiedState* parent = nullptr) : m_pParent(parent) {}
    ModifiedState(ModifiedState const&) = delete;
    ModifiedState& operator=(ModifiedState const&) = delete;

    State GetState() const { return m_State; }
    bool IsModified() const { return m_State == Modified || m_State == ModifiedDuringTransfer; }
    bool IsTransferInProgress() const { return m_State == TransferInProgress || m_State == ModifiedDuringTransfer; }
    ModifiedState* GetParent() const { return m_pParent; }
    void SetParent(ModifiedState* parent) { m_pParent = parent; }

    // Unchanged -> Modified, TransferInProgress -> ModifiedDuringTransfer.
    void SetModified();
    // Modified -> TransferInProgress.
    void SetTransferStarted();
    // TransferInProgress -> Unchanged (ok) or Modified (failed);
    // ModifiedDuringTransfer -> Modified.
    void SetTransferComplete(bool ok);

private:
    ModifiedState* m_pParent;
    State m_State = Unchanged;
};
