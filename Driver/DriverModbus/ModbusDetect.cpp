/*
 * Builds the probe transactions for both detectors, judges their outcome and writes a found device
 * into the generated configuration. CreateProbe and Verdict must be given the same step for a
 * probe, because Verdict uses it to tell whether a fallback remains. Once a unit is found,
 * AddDevice creates its tag and then fills the folder through AddIOForModel. The probes of one
 * detector share a single ModbusTransactionNumbers object.
 */
#include "ModbusDetect.h"

#include "DriverModbus.h"
#include "DataAddressRegs.h"
#include "DeviceIORecipeTable.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "ModbusModule.h"
#include "ModbusTransPollDevice.h"
#include "OutputLog.h"
#include "TagCompletionCodes.h"
#include "TagName.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <cstdarg>

ModbusDetect::ModbusDetect() : m_pNumbers(std::make_shared<ModbusTransactionNumbers>()) {}

ModbusDetect::~ModbusDetect() = default;

namespace {

// The addresses read after diagnostics went unanswered, in order.
char const* const FallbackAddresses[] = {"40001", "00001"};
constexpr unsigned int LastStep = sizeof FallbackAddresses / sizeof FallbackAddresses[0];

} // namespace

// Step 0 sends diagnostics, step 1 reads 40001 and step 2 reads 00001; a step beyond LastStep gets
// diagnostics again, so the address array is not indexed out of range. The unit is narrowed to
// eight bits and has to lie within 0 to 255.
CChannelTrans* ModbusDetect::CreateProbe(TransactionHost& host, uint8_t variant, unsigned int unit, unsigned int step)
{
    auto const slave = static_cast<uint8_t>(unit);
    if (step == 0 || step > LastStep)
        return new ModbusTransPollDevice(host, TagIdentification{}, variant, slave, nullptr, ModbusPollDiagnostics,
                                         false, nullptr, 1, m_pNumbers);
    DataAddressRegsModbus address;
    ParseModbusAddress(FallbackAddresses[step - 1], address);
    return new ModbusTransPollDevice(host, TagIdentification{}, variant, slave, nullptr, ModbusPollReadRegister,
                                     false, &address, 1, m_pNumbers);
}

int ModbusDetect::Verdict(CChannelTrans const* probe, unsigned int step)
{
    if (probe == nullptr)
        return NothingFound;
    if (probe->IsSuccess())
        return DeviceFound;
    // Only silence leads to a fallback: no response at step 0 or 1 gives ProbeAgain, at step 2
    // NothingFound. Any other failure gives NothingFound at once.
    return probe->GetCompletionCode() == TagCompletionNoResponse && step < LastStep ? ProbeAgain : NothingFound;
}

void ModbusDetect::AddIOForModel(std::string const& model, CGeneratedConfigTag const& device,
                                 CGeneratedConfigFolder& folder, COutputLog* log)
{
    // The example tags sit one folder below the device's folder: name the
    // device relative to them.
    std::string deviceName;
    device.GetTagFullName(deviceName);
    std::string folderName;
    folder.GetTagFullName(folderName);
    CTagName relative(deviceName);
    relative.ToRelative(folderName + ".Group.Tag");
    COutputLogToRawList discarded;
    // CErrorLog gets a log even when the caller passed null; discarded is declared first so that
    // it outlives errors.
    CErrorLog errors(log != nullptr ? log : &discarded);
    g_ModbusDeviceData.GenerateConfigurationForModel(model, relative.TagName(), DataAddressRegs::AddressSchemeModbus,
                                                     folder, errors);
}

CGeneratedConfigTag* ModbusDetect::AddDevice(CGeneratedConfigFolder& folder, CGeneratedConfigTag const& channel,
                                             unsigned int unit, COutputLog* log)
{
    CGeneratedConfigTag* device = folder.AddTag("ModbusDevice", "PLC");
    if (device == nullptr)
        return nullptr;
    device->SetReferenceProperty("Channel", &channel);
    device->SetProperty("Unit", CValue(static_cast<long long>(unit), ET_USINT));
    // Comes after the tag is in the folder, since the example tags refer to the device by its
    // path.
    AddIOForModel("", *device, folder, log);
    return device;
}

std::string ModbusDetect::Describe(unsigned int id, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, id);
    g_ModbusModule.FormatResourceStringVA(CZVLocale(), text, sizeof text, id, args);
    va_end(args);
    return text;
}
