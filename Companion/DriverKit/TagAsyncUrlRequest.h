#pragma once

// A URL transfer made for a logic program: it remembers the virtual machine
// that asked for it and the id under which the program's function block
// waits for it, so the completed request finds its way back to that block.
#include "DriverKitExport.h"
#include "ZVAsyncUrlRequest.h"

#include <cstdint>

class CVirtualMachineExec;

class DRIVERKIT_API TagAsyncUrlRequest : public ZVAsyncUrlRequest {
public:
    TagAsyncUrlRequest(CVirtualMachineExec* machine, uint32_t commandId);
    ~TagAsyncUrlRequest() override;

    CVirtualMachineExec* GetVirtualMachine() const { return m_pMachine; }
    uint32_t GetCommandId() const { return m_CommandId; }

private:
    CVirtualMachineExec* m_pMachine;
    uint32_t m_CommandId;
};
