#pragma once

// Starts, stops and removes the server's own service: through systemd over
// the system D-Bus when it can be reached, else through the SysV init script
// "/etc/init.d/velmarck-scada". Used by one thread at a time.
#include "ZVPlatformExport.h"
#include "ZVSystemDBus.h"

#include <string>

class COutputLog;

class ZVPLATFORM_API ZVServiceControl {
public:
    enum Mode { ModeNotOpened = 0, ModeSystemD = 2, ModeInitScript = 3 };

    // Not opened; installed and running false. log (may be null) is not
    // owned. busLibraryName is the name libsystemd is loaded by.
    ZVServiceControl(char const* serviceName, COutputLog* log, char const* busLibraryName = "systemd");
    virtual ~ZVServiceControl();
    ZVServiceControl(ZVServiceControl const&) = delete;
    ZVServiceControl& operator=(ZVServiceControl const&) = delete;

    // Opens the system bus for the service: systemd mode, installed when the
    // unit's LoadState is "loaded", running when its ActiveState is "active".
    // Without the bus: init-script mode, installed and running assumed.
    // Always true; the argument has no effect.
    bool OpenServiceControl(bool flag);
    void CloseServiceControl();

    // StartUnit / "/etc/init.d/velmarck-scada start"; true on success, which
    // also marks the service running.
    bool ServiceStart();
    // StopUnit / "/etc/init.d/velmarck-scada stop"; true on success, which
    // also marks the service stopped.
    bool ServiceStop();
    // Init-script mode: "update-rc.d velmarck-scada remove"; true on success,
    // which also marks the service neither installed nor running. Under
    // systemd nothing is done and the result is false.
    bool ServiceRemove();

    int GetMode() const { return m_Mode; }
    bool IsInstalled() const { return m_bInstalled; }
    bool IsRunning() const { return m_bRunning; }

    // Information line with the prefix "SvcControl".
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    // Runs a shell command; returns its status as std::system does (0 is
    // success, -1 when it could not be run).
    virtual int RunCommand(char const* command);

private:
    // Logs and runs command; true when it returned 0.
    bool RunInitCommand(char const* command);

    std::string m_ServiceName;
    COutputLog* m_pLog;
    ZVSystemDBus m_SystemDBus;
    int m_Mode;
    bool m_bInstalled;
    bool m_bRunning;
};
