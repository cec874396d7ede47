/*
 * Polls one address at a time for the serial detection of the base class and turns an answer into
 * configuration. A completed poll leaves its identity in m_Identity, and AddDetectedDevice takes
 * the model from there while address and port come from the context. It must therefore run after
 * the successful poll of the same device and before another poll succeeds.
 */
#include "IdecMicroDetectSerial.h"

#include "CommProtocolIdecMicro.h"
#include "DetectedConfiguration.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "IdecMicroModule.h"
#include "IdecMicroRecipes.h"
#include "IdecMicroTransactions.h"
#include "DeviceIORecipeTable.h"
#include "OutputLog.h"
#include "TagName.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <cstdio>

CIdecMicroDetectSerial::CIdecMicroDetectSerial(CDriverInstance* instance)
    : CDetectDeviceSerial(instance, "Idec Micro")
{
    SetCommProtocol(new CommProtocolIdecMicro(this, this, "Idec Micro", 0, true));
}

bool CIdecMicroDetectSerial::SelectProtocol(std::string const&)
{
    return true;
}

bool CIdecMicroDetectSerial::BeginDetection()
{
    // Forgets the PLC of an earlier run before the base class begins a new one.
    m_Identity.ResetIdentity();
    return CDetectDeviceSerial::BeginDetection();
}

bool CIdecMicroDetectSerial::SetupNextTransaction(DetectionContext& context)
{
    context.SetTransaction(new CIdecMicroTransPollPLC(*this, TagIdentification{},
                                                      static_cast<uint8_t>(context.m_Address), nullptr),
                           PollTimeoutMs);
    return true;
}

int CIdecMicroDetectSerial::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    // The cast gives null for a transaction of another kind, which then counts as nothing found.
    auto const* poll = dynamic_cast<CIdecMicroTransPollPLC const*>(transaction);
    // Only a poll that completed is a PLC; a refused or unanswered one is not.
    if (poll == nullptr || !poll->IsSuccess())
        return 0;
    m_Identity = poll->GetIdentity();
    return 4;
}

void CIdecMicroDetectSerial::AddDetectedDevice(DetectionContext& context)
{
    // The link skips the echo of its own requests, so the channel needs no
    // echo setting of its own.
    CGeneratedConfigTag* channel = AddSerialChannel("IdecMicroChannelSerial", false);
    std::string const model = m_Identity.GetCPUModelTypeName();
    std::string description;
    g_IdecMicroModule.FormatResourceString(CZVLocale(), description, IDEC_MSG_DETECTED_DEVICE, model.c_str(),
                                           context.m_Address, context.m_Port.c_str());
    GetConfiguration().AddDeviceDescription(description);

    char folderName[32];
    // Two digits at least, so address 5 gives "IdecMicro_05"; the longest unsigned number still
    // fits the buffer.
    std::snprintf(folderName, sizeof folderName, "IdecMicro_%02u", context.m_Address);
    CGeneratedConfigFolder* folder = GetGeneratedRoot().AddFolder(folderName);
    if (folder == nullptr)
        return;
    CGeneratedConfigTag* device = folder->AddTag("IdecMicroDevice", "PLC");
    if (device == nullptr)
        return;
    // Without a channel the device tag is still generated, only with no reference to one.
    if (channel != nullptr)
        device->SetReferenceProperty("Channel", channel);
    device->SetProperty("Device", CValue(static_cast<long long>(context.m_Address), ET_USINT));

    // The example tags sit one folder below the device's folder: name the
    // device relative to them.
    std::string deviceName;
    device->GetTagFullName(deviceName);
    std::string folderFullName;
    folder->GetTagFullName(folderFullName);
    CTagName relative(deviceName);
    // Group.Tag is a path made up for the depth of an example tag; for address 5 it lies below the
    // folder IdecMicro_05.
    relative.ToRelative(folderFullName + ".Group.Tag");
    COutputLogToRawList discarded;
    // Errors go to the detection's log if there is one, else to a local list that is dropped on
    // return.
    CErrorLog errors(GetLog() != nullptr ? GetLog() : &discarded);
    g_IdecMicroData.GenerateConfigurationForModel(model, relative.TagName(), 5, *folder, errors);
}
