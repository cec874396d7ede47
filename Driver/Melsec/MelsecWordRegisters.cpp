/*
 * Ties a run of PLC words to the register block base class. The configuration supplies address
 * text, word count and scan times, and one parse step turns them into a sized buffer and a
 * configured timer, or into an error report and a stopped timer. That step runs after a
 * configuration change and after a parent change that brings another address scheme. The scheme is
 * kept in the start address, so it must be set there before the text is parsed.
 */
#include "MelsecWordRegisters.h"

#include "MelsecDeviceTagTypes.h"
#include "MelsecTagPLCDevice.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TextInputZVString.h"
#include "TextOutput.h"

CMelsecWordRegisters::CMelsecWordRegisters(TagCreationContext& context) : CBaseTagRegisterBlockWord(context) {}

CMelsecWordRegisters::~CMelsecWordRegisters() = default;

CBaseTag* CMelsecWordRegisters::Create(TagCreationContext& context)
{
    return new CMelsecWordRegisters(context);
}

MetadataTagType const& CMelsecWordRegisters::GetMetadataTagType() const
{
    return MetadataMelsecRegisterBlock();
}

void CMelsecWordRegisters::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataMelsecRegisterBlock());
    m_ScanInterval = fields.Int64("ScanInterval");
    m_ScanOffset = fields.Int64("ScanOffset");
    m_AddressText = fields.Text("Address");
    m_WordCount = fields.Uint16("WordCount");
    ParseDataAddressAndConfigureRegisterBlock();
}

void CMelsecWordRegisters::ParseDataAddressAndConfigureRegisterBlock()
{
    TextInputZVString in(m_AddressText, "Address");
    // Parses into a temporary of the same scheme, so a bad text leaves the previous start address
    // and its scheme in m_Address for the next attempt.
    DataAddressRegsMelsec parsed(m_Address.GetAddressScheme()->m_SchemeType);
    bool const valid = parsed.ParseAddress(in);
    SetAddressValid(valid);
    m_bConfigurationError = !valid;
    if (!valid) {
        m_InvalidAddressReport = TagRegisterBlockWordData::ReportInvalidAddress(*this, "Address", m_AddressText);
        ConfigureUpdateTimer(0, 0);
        return;
    }
    m_Address = parsed;
    m_InvalidAddressReport.clear();
    SetRegisterBlockSize(m_WordCount);
    GetRegisterData().SetExternalBuffer(m_Address, m_WordCount, PLCReadWords, GetRegisterBytes());
    GetRegisterData().SetBigEndian(false);
    ConfigureUpdateTimer(m_ScanInterval, m_ScanOffset);
}

bool CMelsecWordRegisters::AttachToParent(std::string const&, CBaseTag* parent)
{
    auto* device = dynamic_cast<CMelsecTagPLCDevice*>(parent);
    // m_pDevice is set only after the cast and the base class both accept the parent, so a refused
    // attach leaves it as it was.
    if (device == nullptr || !SetRegisterBlockDevice(device))
        return false;
    m_pDevice = device;
    return true;
}

void CMelsecWordRegisters::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared before the base class runs, so a parent change raised meanwhile skips the device.
    m_pDevice = nullptr;
    CBaseTagRegisterBlockWord::RemoveFromParent(reason);
}

void CMelsecWordRegisters::OnParentChange(TagConfigChangeReason reason)
{
    if (m_pDevice != nullptr) {
        m_Protocol = m_pDevice->GetProtocolParameters();
        auto const scheme = static_cast<DataAddressRegs::AddressSchemeType>(m_pDevice->GetPLCAddressSchemeType());
        // A parent change that keeps the scheme leaves the parsed address and the timer untouched.
        if (m_Address.GetAddressScheme()->m_SchemeType != scheme) {
            m_Address.SetAddressSchemeType(scheme);
            ParseDataAddressAndConfigureRegisterBlock();
        }
    }
    CBaseTagRegisterBlockWord::OnParentChange(reason);
}

void CMelsecWordRegisters::PrintDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataMelsecRegisterBlock());
    out.WriteString(fields.Text("Address"));
    out.WriteString(", ");
    std::string const device = fields.Text("Device");
    if (device.empty())
        out.WriteString("No Device");
    else
        out.Print("Device '%s'", device.c_str());
}
