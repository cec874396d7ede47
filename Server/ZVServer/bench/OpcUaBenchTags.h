#pragma once

// The tags of the OPC UA benchmarks and tests: a default configuration for
// new installations holding internal analog tags "Bench.T0" ... (1,000 of
// them unless asked otherwise), whose values are the nodes
// "ns=1;s=Bench.T<n>.Value". Each starts with its initial value, 0 of good
// quality (a tag never written has a bad quality, which reads as Bad).
#include <filesystem>
#include <fstream>
#include <string>

constexpr unsigned OpcUaBenchTagCount = 1000;

// Writes DefaultForNewInstall.zvsbak into folder (created when missing), for
// a server started with -newinstall -defaults <folder>.
inline void WriteOpcUaBenchDefaults(std::string const& folder, unsigned count = OpcUaBenchTagCount)
{
    std::string configuration = "TagDatabase Version:=378\r\n\t;\r\n\tFOLDER \"Bench\";\r\n";
    for (unsigned n = 0; n < count; ++n)
        configuration += "\t\tInternalAnalog \"T" + std::to_string(n) + "\" ApplyInitialValue:=1;\r\n";
    configuration += "\tEND_FOLDER\r\nEnd_TagDatabase\r\n";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/DefaultForNewInstall.zvsbak", std::ios::binary) << configuration;
}
