#pragma once

// A fake device (and, when asked, a register block of it) on a running task
// with a clock the test moves, queuing on a bare transaction queue whose
// link records each request. Finished transactions go to the tag they name
// on the task, as the instance collection hands them over. The test answers
// the request under way (Reply) or fails the link (LoseLink).
#include "DeviceRig.h"
#include "FakePLCDevice.h"

#include <vector>

struct FakeDeviceRig : TDeviceRig<CFakePLCDevice, CFakeRegisterBlock> {
    FakeDeviceRig() { Wire(CFakePLCDevice::Create(collection, "Plant.PLC", {1, 1})); }

    // A block "Plant.PLC.Block" of the device.
    CFakeRegisterBlock& AddBlock()
    {
        UseBlock(CFakeRegisterBlock::Create(collection, "Plant.PLC.Block", {2, 1}));
        block->AttachToParent("Device", device.get());
        return *block;
    }

    void Reply(std::vector<unsigned char> const& bytes) { Answer(bytes); }
    // The device on line through a good communication check.
    void BringOnline()
    {
        BeginCommCheck();
        Reply({0x50});
    }
};
