#pragma once

// What both Modbus detectors share: the probe of a unit (an automatic poll,
// diagnostics first), the verdict on it and the device they add for a unit
// that answered, a "ModbusDevice" named "PLC" with the example I/O tags of
// the plug-in's recipe table.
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
    // The detection result codes of the kit: nothing here, a device.
    static constexpr int NothingFound = 0;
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
    // An automatic poll of the unit with the framing variant, run by host.
    CChannelTrans* CreateProbe(TransactionHost& host, uint8_t variant, unsigned int unit);
    // A probe that did not complete with success found nothing.
    static int Verdict(CChannelTrans const* probe);
    // Adds "PLC" on the channel with the unit to folder, and its example
    // tags; null when the folder refused it.
    static CGeneratedConfigTag* AddDevice(CGeneratedConfigFolder& folder, CGeneratedConfigTag const& channel,
                                          unsigned int unit, COutputLog* log);
    // The message of the plug-in's module, at most 256 bytes.
    static std::string Describe(unsigned int id, ...);

private:
    std::shared_ptr<ModbusTransactionNumbers> m_pNumbers;
};
