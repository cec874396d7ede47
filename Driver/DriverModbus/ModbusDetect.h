#pragma once

// What both Modbus detectors share: the probes of a unit, the verdict on
// each and the device they add for a unit that answered, a "ModbusDevice"
// named "PLC" with the example I/O tags of the plug-in's recipe table.
//
// The probes follow the automatic communication check: diagnostics, then on
// no answer a read of holding register 40001, then of coil 00001. The kit
// sends each probe once, so each fallback is a probe of its own.
#include <cstdint>
#include <memory>
#include <string>

class CChannelTrans;
class CGeneratedConfigFolder;
class CGeneratedConfigTag;
class COutputLog;
class ModbusTransactionNumbers;
class TransactionHost;

class ModbusDetect {
public:
    // The detection result codes of the kit: nothing here, another probe,
    // a device.
    static constexpr int NothingFound = 0;
    static constexpr int ProbeAgain = 2;
    static constexpr int DeviceFound = 4;

    ModbusDetect();
    virtual ~ModbusDetect();
    ModbusDetect(ModbusDetect const&) = delete;
    ModbusDetect& operator=(ModbusDetect const&) = delete;

    // Generates the example I/O tags of the model (empty: the generic one)
    // into folder, reading through the device tag; what a recipe could not
    // follow goes to the log (may be null).
    static void AddIOForModel(std::string const& model, CGeneratedConfigTag const& device,
                              CGeneratedConfigFolder& folder, COutputLog* log);

protected:
    // Probe step (0-2) of the unit with the framing variant, run by host.
    CChannelTrans* CreateProbe(TransactionHost& host, uint8_t variant, unsigned int unit, unsigned int step);
    // A unit that answered is a device; one that stayed silent is probed
    // with the next fallback; otherwise nothing is here.
    static int Verdict(CChannelTrans const* probe, unsigned int step);
    // Adds "PLC" on the channel with the unit to folder, and its example
    // tags; null when the folder refused it.
    static CGeneratedConfigTag* AddDevice(CGeneratedConfigFolder& folder, CGeneratedConfigTag const& channel,
                                          unsigned int unit, COutputLog* log);
    // The message of the plug-in's module, at most 256 bytes.
    static std::string Describe(unsigned int id, ...);

private:
    std::shared_ptr<ModbusTransactionNumbers> m_pNumbers;
};
