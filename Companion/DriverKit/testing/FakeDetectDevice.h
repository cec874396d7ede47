#pragma once

// The fake plug-in's device detection: driver "FakeDriver" offers the
// detector "FakeDetector" with one TCP/IP protocol "FakeProtocol". A
// detection reports "Searching" and then waits at a gate the test opens
// (FakeDetectorGate) or until it is cancelled; once let through it
// detects one device per address of the parameters' range and a line of
// configuration per device.
#include <condition_variable>
#include <mutex>

#include "DriverType.h"

class FakeDriverType : public CDriverType {
public:
    using CDriverType::CDriverType;

    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const override;
    CDetectDevice* CreateDeviceDetector(char const* name, CDriverInstance* instance) const override;
};

// Holds every fake detection until the test opens it. Process-wide; tests
// Reset it (closed) before use and Open it before they wait for the end.
class FakeDetectorGate {
public:
    static FakeDetectorGate& Get();

    void Reset();
    void Open();
    // Until open or cancelled (polled through the predicate).
    template <typename Cancelled> void Wait(Cancelled cancelled)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        while (!m_bOpen && !cancelled())
            m_Changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    // How many detections are waiting at the gate now.
    int Waiting() const;
    void AddWaiting(int delta);
    // Until a detection waits at the gate.
    void WaitForWaiter();

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bOpen = false;
    int m_Waiting = 0;
};
