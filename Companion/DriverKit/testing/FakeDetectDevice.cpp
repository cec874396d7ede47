/*
 * Offers one detector for the fake driver and runs its detection, which can be held at a gate. The
 * driver type lists the detector and creates it by the same name; the running detection counts
 * itself in at the process-wide gate, waits, then reports devices. One mutex and condition
 * variable serve both the waiting detections and a test waiting for one to arrive.
 */
#include "FakeDetectDevice.h"

#include <string>

#include "AutoDetectProtocols.h"
#include "DetectDevice.h"
#include "DriverKitModule.h"

namespace {

constexpr char g_FakeDetectorName[] = "FakeDetector";
constexpr unsigned short g_FakeProtocolPort = 5020;

class FakeDetectDevice : public CDetectDevice {
public:
    using CDetectDevice::CDetectDevice;

protected:
    void RunDetection() override
    {
        SetProgress("Searching", 0);
        FakeDetectorGate& gate = FakeDetectorGate::Get();
        // Counted in before the wait, so WaitForWaiter can return while the gate is still shut.
        gate.AddWaiting(1);
        gate.Wait([this] { return IsCancelRequested(); });
        gate.AddWaiting(-1);
        CAutoDetectParameters const& parameters = GetAutoDetectParameters();
        int progress = 0;
        // A cancelled wait also ends up here, and the cancel test then stops the loop before the
        // first address. Addresses 3 to 5 give three devices and progress 1, 2, 3.
        for (unsigned address = parameters.GetAddressFrom();
             address <= parameters.GetAddressTo() && !IsCancelRequested(); ++address) {
            GetConfiguration().AddDeviceDescription("Fake device at address " + std::to_string(address));
            GetConfiguration().AddConfigurationText("FakeDevice" + std::to_string(address) + "\n");
            SetProgress("Searching", ++progress);
        }
    }
};

} // namespace

void FakeDriverType::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short,
                                                  CAutoDetectProtocols& protocols) const
{
    protocols
        .AddDeviceDetector(locale, GetDriverName(), g_FakeDetectorName, "", CommunicationTypeTCPIP,
                           g_DriverKitModule, DK_MSG_FAKE_CHANNEL)
        .AddTCPIPProtocol("FakeProtocol", 8, g_FakeProtocolPort, 1, 247);
}

CDetectDevice* FakeDriverType::CreateDeviceDetector(char const* name, CDriverInstance* instance) const
{
    return std::string(name) == g_FakeDetectorName ? new FakeDetectDevice(instance) : nullptr;
}

FakeDetectorGate& FakeDetectorGate::Get()
{
    static FakeDetectorGate gate;
    return gate;
}

void FakeDetectorGate::Reset()
{
    // The waiting count is left alone, since each detection takes back its own 1.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bOpen = false;
}

void FakeDetectorGate::Open()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bOpen = true;
    m_Changed.notify_all();
}

int FakeDetectorGate::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Waiting;
}

void FakeDetectorGate::AddWaiting(int delta)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Waiting += delta;
    // Wakes WaitForWaiter, which sleeps without a timeout.
    m_Changed.notify_all();
}

void FakeDetectorGate::WaitForWaiter()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [this] { return m_Waiting > 0; });
}
