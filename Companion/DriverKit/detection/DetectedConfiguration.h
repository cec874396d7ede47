#pragma once

// What a detection found: a description line per detected device and the
// generated configuration text that would create tags for them.
#include "DriverKitExport.h"

#include <list>
#include <string>

class CTextOutput;

class DRIVERKIT_API CDetectedConfiguration {
public:
    void AddDeviceDescription(std::string const& description) { m_Devices.push_back(description); }
    // Appends text to the configuration.
    void AddConfigurationText(std::string const& text) { m_Configuration += text; }
    void Clear();

    std::list<std::string> const& GetDetectedDevices() const { return m_Devices; }
    void GetConfiguration(CTextOutput& out) const;

private:
    std::list<std::string> m_Devices;
    std::string m_Configuration;
};
