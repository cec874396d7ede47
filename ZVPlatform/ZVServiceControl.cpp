/*
 * Controls one service and remembers whether it is installed and running. OpenServiceControl picks
 * the mode that ServiceStart, ServiceStop and ServiceRemove branch on, so it has to come first: a
 * mode other than ModeSystemD leads to the init-script commands. Start and stop go to systemd as
 * manager calls or to a shell as fixed commands. In these calls the two flags change only after a
 * success, and the real state is not read back.
 */
#include "ZVServiceControl.h"

#include "OutputLog.h"

#include <cstdarg>
#include <cstdlib>

namespace {

// The init-script commands always name the product's own service.
char const* const InitScriptStart = "/etc/init.d/velmarck-scada start";
char const* const InitScriptStop = "/etc/init.d/velmarck-scada stop";
char const* const InitScriptRemove = "update-rc.d velmarck-scada remove";

} // namespace

ZVServiceControl::ZVServiceControl(char const* serviceName, COutputLog* log, char const* busLibraryName)
    : m_ServiceName(serviceName != nullptr ? serviceName : ""),
      m_pLog(log),
      m_SystemDBus(log, busLibraryName),
      m_Mode(ModeNotOpened),
      m_bInstalled(false),
      m_bRunning(false)
{
}

ZVServiceControl::~ZVServiceControl() = default;

void ZVServiceControl::PrintLog(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintInfoVA("SvcControl", 10, format, args);
    va_end(args);
}

bool ZVServiceControl::OpenServiceControl(bool)
{
    if (m_SystemDBus.OpenSystemDBus(m_ServiceName.c_str())) {
        m_Mode = ModeSystemD;
        std::string value;
        // The text counts only after a successful read, so a failed one leaves the service not
        // installed.
        m_bInstalled = m_SystemDBus.GetPropertyString("LoadState", value) && value == "loaded";
        value.clear();
        // Only the exact text "active" counts: a unit that is still "activating" is taken as not
        // running.
        m_bRunning = m_SystemDBus.GetPropertyString("ActiveState", value) && value == "active";
    } else {
        // Without systemd the init script is assumed to be there and running.
        m_Mode = ModeInitScript;
        m_bInstalled = true;
        m_bRunning = true;
    }
    return true;
}

void ZVServiceControl::CloseServiceControl()
{
    // m_Mode and both flags stay as they were. In systemd mode a later start or stop then fails,
    // because CallMethod finds the bus closed.
    m_SystemDBus.CloseSystemDBus();
}

int ZVServiceControl::RunCommand(char const* command)
{
    return std::system(command);
}

bool ZVServiceControl::RunInitCommand(char const* command)
{
    PrintLog("Running command: %s", command);
    int const result = RunCommand(command);
    PrintLog("Result = %d", result);
    return result == 0;
}

bool ZVServiceControl::ServiceStart()
{
    bool const ok = m_Mode == ModeSystemD ? m_SystemDBus.CallMethod("StartUnit") : RunInitCommand(InitScriptStart);
    if (ok)
        m_bRunning = true;
    return ok;
}

bool ZVServiceControl::ServiceStop()
{
    bool const ok = m_Mode == ModeSystemD ? m_SystemDBus.CallMethod("StopUnit") : RunInitCommand(InitScriptStop);
    if (ok)
        m_bRunning = false;
    return ok;
}

bool ZVServiceControl::ServiceRemove()
{
    if (m_Mode == ModeSystemD) {
        PrintLog("...ServiceRemove not implemented for SystemD");
        return false;
    }
    bool const ok = RunInitCommand(InitScriptRemove);
    if (ok) {
        m_bInstalled = false;
        m_bRunning = false;
    }
    return ok;
}
