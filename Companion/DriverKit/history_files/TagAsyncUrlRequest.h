#pragma once

// A URL transfer made for a logic program or for a tag. A program's request
// remembers the virtual machine that asked for it and the id under which the
// program's function block waits for it, so the completed request finds its
// way back to that block. A tag's request remembers the tag, and the
// collection hands the completed request to the tag on the tag's own task
// (CBaseTag::OnAsyncUrlRequestComplete).
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "ZVAsyncUrlRequest.h"

#include <cstdint>

class CVirtualMachineExec;

class DRIVERKIT_API TagAsyncUrlRequest : public ZVAsyncUrlRequest {
public:
    TagAsyncUrlRequest(CVirtualMachineExec* machine, uint32_t commandId);
    // For the tag: started with CDriverInstanceCollection::StartTagAsyncUrlRequest.
    explicit TagAsyncUrlRequest(CBaseTag const& tag);
    ~TagAsyncUrlRequest() override;

    CVirtualMachineExec* GetVirtualMachine() const { return m_pMachine; }
    uint32_t GetCommandId() const { return m_CommandId; }
    bool IsTagRequest() const { return m_bForTag; }
    TagIdentification const& GetTagIdentification() const { return m_Tag; }

private:
    CVirtualMachineExec* m_pMachine = nullptr;
    uint32_t m_CommandId = 0;
    bool m_bForTag = false;
    TagIdentification m_Tag;
};
