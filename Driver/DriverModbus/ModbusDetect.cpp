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
#include "TagName.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <cstdarg>

ModbusDetect::ModbusDetect() : m_pNumbers(std::make_shared<ModbusTransactionNumbers>()) {}

ModbusDetect::~ModbusDetect() = default;

CChannelTrans* ModbusDetect::CreateProbe(TransactionHost& host, uint8_t variant, unsigned int unit)
{
    return new ModbusTransPollDevice(host, TagIdentification{}, variant, static_cast<uint8_t>(unit), nullptr,
                                     ModbusPollDiagnostics, true, nullptr, 1, m_pNumbers);
}

int ModbusDetect::Verdict(CChannelTrans const* probe)
{
    return probe != nullptr && probe->IsSuccess() ? DeviceFound : NothingFound;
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
