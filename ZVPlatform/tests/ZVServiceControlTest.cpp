#include "ZVServiceControl.h"
#include "ZVSystemDBus.h"

#include "OutputLog.h"
#include "fakesystemd/FakeSystemDBusControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The name the stand-in library is loaded by: "libzvfakesystemd.so".
char const* const FakeLibraryName = "zvfakesystemd";
std::string const UnitPath = "/org/freedesktop/systemd1/unit/velmarck_2dscada_2eservice";

// Loads the stand-in for libsystemd before the code under test asks for it
// by name, so the loader hands out this copy; the real library and the
// host's service manager are never reached.
class FakeSystemD {
public:
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached through
    // dlsym on a handle.
    FakeSystemD() : m_pHandle(dlopen(ZV_FAKE_SYSTEMD_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        // A constructor cannot fail a test by itself; the hooks stay null and Loaded() reports it
        // later.
        if (m_pHandle == nullptr)
            return;
        Reset = Find<ZVFakeSdResetFunction>("zv_fake_sd_reset");
        SetOpenResult = Find<ZVFakeSdSetOpenResultFunction>("zv_fake_sd_set_open_result");
        SetProperty = Find<ZVFakeSdSetPropertyFunction>("zv_fake_sd_set_property");
        SetCallResult = Find<ZVFakeSdSetCallResultFunction>("zv_fake_sd_set_call_result");
        GetCallCount = Find<ZVFakeSdGetCallCountFunction>("zv_fake_sd_get_call_count");
        GetLastCall = Find<ZVFakeSdGetLastCallFunction>("zv_fake_sd_get_last_call");
        GetLiveObjects = Find<ZVFakeSdGetLiveObjectsFunction>("zv_fake_sd_get_live_objects");
        // Starts from a known state even if the library stayed loaded with settings from an
        // earlier test.
        if (Reset != nullptr)
            Reset();
    }
    // Gives back the one reference taken by dlopen. Objects local to a test body are destroyed
    // before the fixture, so they are gone by the time this runs.
    ~FakeSystemD()
    {
        if (m_pHandle != nullptr)
            dlclose(m_pHandle);
    }
    // A copy would close the same handle a second time.
    FakeSystemD(FakeSystemD const&) = delete;
    FakeSystemD& operator=(FakeSystemD const&) = delete;

    // True only when the library and all seven hooks were found. The tests call the hooks without
    // checking them, so this must hold before any test body runs.
    bool Loaded() const
    {
        return m_pHandle != nullptr && Reset && SetOpenResult && SetProperty && SetCallResult && GetCallCount &&
               GetLastCall && GetLiveObjects;
    }

    // Entry points into the loaded library; they must not be called after the handle is closed.
    ZVFakeSdResetFunction Reset = nullptr;
    ZVFakeSdSetOpenResultFunction SetOpenResult = nullptr;
    ZVFakeSdSetPropertyFunction SetProperty = nullptr;
    ZVFakeSdSetCallResultFunction SetCallResult = nullptr;
    ZVFakeSdGetCallCountFunction GetCallCount = nullptr;
    ZVFakeSdGetLastCallFunction GetLastCall = nullptr;
    ZVFakeSdGetLiveObjectsFunction GetLiveObjects = nullptr;

private:
    // The cast is unchecked: the function type F has to match the symbol called name. A symbol
    // that is not found gives null.
    template <typename F>
    F Find(char const* name)
    {
        return reinterpret_cast<F>(dlsym(m_pHandle, name));
    }

    void* m_pHandle;
};

// Service control whose commands are recorded instead of run.
class RecordingServiceControl : public ZVServiceControl {
public:
    RecordingServiceControl(char const* name, COutputLog* log, char const* library)
        : ZVServiceControl(name, log, library)
    {
    }

    // Commands in the order they were issued, including those that were made to fail through
    // m_Result.
    std::vector<std::string> m_Commands;
    // Returned for each command until a test changes it; 0 stands for success.
    int m_Result = 0;

protected:
    // Replaces the step that would run the command, so the base class sees m_Result as its outcome
    // and updates its state from that.
    int RunCommand(char const* command) override
    {
        m_Commands.push_back(command);
        return m_Result;
    }
};

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

class ZVServiceControlTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, which keeps null hooks from
    // being called. dlerror() adds the loader's reason.
    void SetUp() override { ASSERT_TRUE(m_Fake.Loaded()) << dlerror(); }

    // Declared before the log, so it is destroyed after it and the library outlives the other
    // fixture member.
    FakeSystemD m_Fake;
    COutputLogToString m_Log;
};

using ZVSystemDBusTest = ZVServiceControlTest;

} // namespace

TEST(ZVSystemDBus, UnitObjectPathEscapesLikeSystemD)
{
    struct Case {
        char const* unit;
        char const* escaped;
    };
    // Bytes other than ASCII letters and digits become '_' and two lowercase hex digits. The
    // underscore is escaped too, so '_' gives _5f, and "@1" gives _401, which is _40 followed by a
    // plain 1. A digit is escaped only in first place, and an empty name becomes a single '_'.
    Case const cases[] = {
        {"velmarck-scada.service", "velmarck_2dscada_2eservice"},
        {"Abc9.service", "Abc9_2eservice"},
        {"x_y@1.service", "x_5fy_401_2eservice"},
        {"1st.service", "_31st_2eservice"}, // a leading digit is escaped
        {"caf\xC3\xA9", "caf_c3_a9"},
        {"", "_"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ZVSystemDBus::GetUnitObjectPath(c.unit), std::string("/org/freedesktop/systemd1/unit/") + c.escaped)
            << c.unit;
}

TEST_F(ZVSystemDBusTest, ReadsUnitPropertiesOverTheBus)
{
    m_Fake.SetProperty(UnitPath.c_str(), "LoadState", "loaded");
    {
        // The inner scope destroys the bus before the last checks, which need its closing message
        // and a live count of 0.
        ZVSystemDBus bus(&m_Log, FakeLibraryName);
        ASSERT_TRUE(bus.OpenSystemDBus("velmarck-scada")) << m_Log.GetOutputLog();
        // The bare service name was completed with the .service suffix.
        EXPECT_EQ(bus.GetUnitName(), "velmarck-scada.service");
        std::string value;
        EXPECT_TRUE(bus.GetPropertyString("LoadState", value));
        EXPECT_EQ(value, "loaded");
        EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: velmarck-scada.service, LoadState = loaded"))
            << m_Log.GetOutputLog();

        // A failed read must leave the caller's value alone; the marker text would reveal an
        // overwrite.
        value = "kept";
        EXPECT_FALSE(bus.GetPropertyString("SubState", value));
        EXPECT_EQ(value, "kept");
        EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: sd_bus_get_property_string( '" + UnitPath +
                                                       "', 'SubState' ) returns Unknown object"))
            << m_Log.GetOutputLog();
        EXPECT_EQ(m_Fake.GetLiveObjects(), 1) << "only the bus; the error was freed";
    }
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: Close"));
    EXPECT_EQ(m_Fake.GetLiveObjects(), 0) << "the bus was released";
}

TEST_F(ZVSystemDBusTest, MissingLibraryOrFunctionIsReported)
{
    ZVSystemDBus missing(&m_Log, "zvnosuchlibrary");
    EXPECT_FALSE(missing.OpenSystemDBus("velmarck-scada"));
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: Find libsystemd...\nDBus: ...failed: ")) << m_Log.GetOutputLog();
    EXPECT_FALSE(missing.IsOpen());

    // Drops the messages of the failed attempt, so the following checks can only match this second
    // bus.
    m_Log.Clear();
    ZVSystemDBus bus(&m_Log, FakeLibraryName);
    ASSERT_TRUE(bus.FindSystemDAPI()) << m_Log.GetOutputLog();
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: Locate systemd functions...\nDBus: sd_bus_default_system() found at "))
        << m_Log.GetOutputLog();
    // An unknown function yields null and a log entry but does not spoil the object: opening the
    // bus still succeeds below.
    EXPECT_EQ(bus.FindSystemDFunction("sd_bus_no_such_function"), nullptr);
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: Find sd_bus_no_such_function() returns: "))
        << m_Log.GetOutputLog();
    // The functions are looked up again before the bus is opened.
    EXPECT_TRUE(bus.OpenSystemDBus("velmarck-scada")) << m_Log.GetOutputLog();
}

TEST_F(ZVServiceControlTest, OpensUnderSystemDWithTheUnitState)
{
    struct Case {
        char const* name;
        char const* loadState;  // null: property missing
        char const* activeState;
        bool installed;
        bool running;
    };
    // Installed follows from LoadState "loaded", running from ActiveState "active". The last row
    // sets neither property: the mode is still systemd, since that needs only the bus, while both
    // answers are false.
    Case const cases[] = {
        {"installed and running", "loaded", "active", true, true},
        {"installed, stopped", "loaded", "inactive", true, false},
        {"not installed", "not-found", "inactive", false, false},
        {"unreadable properties", nullptr, nullptr, false, false},
    };
    for (Case const& c : cases) {
        // Without this, the row with null properties would still see the states set by the row
        // before it.
        m_Fake.Reset();
        if (c.loadState != nullptr)
            m_Fake.SetProperty(UnitPath.c_str(), "LoadState", c.loadState);
        if (c.activeState != nullptr)
            m_Fake.SetProperty(UnitPath.c_str(), "ActiveState", c.activeState);
        RecordingServiceControl control("velmarck-scada", &m_Log, FakeLibraryName);
        EXPECT_TRUE(control.OpenServiceControl(false)) << c.name;
        EXPECT_EQ(control.GetMode(), ZVServiceControl::ModeSystemD) << c.name;
        EXPECT_EQ(control.IsInstalled(), c.installed) << c.name;
        EXPECT_EQ(control.IsRunning(), c.running) << c.name;
        // Closed explicitly because the object lives until the end of the iteration, after the
        // live count is checked.
        control.CloseServiceControl();
        EXPECT_EQ(m_Fake.GetLiveObjects(), 0) << c.name;
    }
}

TEST_F(ZVServiceControlTest, StartsAndStopsTheUnitThroughTheManager)
{
    m_Fake.SetProperty(UnitPath.c_str(), "LoadState", "loaded");
    // Starts out inactive, so that a true IsRunning() after ServiceStart() shows a real change.
    m_Fake.SetProperty(UnitPath.c_str(), "ActiveState", "inactive");
    RecordingServiceControl control("velmarck-scada", &m_Log, FakeLibraryName);
    ASSERT_TRUE(control.OpenServiceControl(true));
    ASSERT_EQ(control.GetMode(), ZVServiceControl::ModeSystemD) << m_Log.GetOutputLog();

    // Common start of a recorded call: destination, object path and interface, separated by '|'.
    // Method, signature and arguments follow; "ss" announces two strings, the unit name and the
    // job mode "replace".
    std::string const manager = "org.freedesktop.systemd1|/org/freedesktop/systemd1|org.freedesktop.systemd1.Manager|";
    EXPECT_TRUE(control.ServiceStart());
    EXPECT_EQ(m_Fake.GetLastCall(), manager + "StartUnit|ss|velmarck-scada.service|replace");
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(control.ServiceStop());
    EXPECT_EQ(m_Fake.GetLastCall(), manager + "StopUnit|ss|velmarck-scada.service|replace");
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "DBus: Unit 'velmarck-scada.service', call method 'StopUnit'"));

    // A refused call changes nothing and tells why.
    m_Fake.SetCallResult(-EPERM, "Access denied");
    EXPECT_FALSE(control.ServiceStart());
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(),
                         "DBus: sd_bus_call_method( Unit 'velmarck-scada.service', Method 'StartUnit' ) returns: "
                         "Access denied"))
        << m_Log.GetOutputLog();

    // Removing is not done under systemd, and says so.
    EXPECT_FALSE(control.ServiceRemove());
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "SvcControl: ...ServiceRemove not implemented for SystemD"));
    EXPECT_TRUE(control.IsInstalled());
    // The start, the stop and the refused start reached the bus; the removal did not.
    EXPECT_EQ(m_Fake.GetCallCount(), 3);
    EXPECT_TRUE(control.m_Commands.empty()) << "no init script under systemd";

    control.CloseServiceControl();
    EXPECT_EQ(m_Fake.GetLiveObjects(), 0) << "replies and errors were released";
}

TEST_F(ZVServiceControlTest, FallsBackToTheInitScriptWithoutTheBus)
{
    struct Case {
        char const* name;
        char const* library;
        int openResult;
    };
    // Two ways to lose the bus: the library loads but opening fails with a negative errno, or the
    // library is not found, in which case the open result of 0 plays no part.
    Case const cases[] = {
        {"bus cannot be opened", FakeLibraryName, -ENOENT},
        {"library missing", "zvnosuchlibrary", 0},
    };
    for (Case const& c : cases) {
        m_Fake.Reset();
        m_Fake.SetOpenResult(c.openResult);
        // The commands name the product's service whatever the object's name.
        RecordingServiceControl control("other-name", &m_Log, c.library);
        EXPECT_TRUE(control.OpenServiceControl(false)) << c.name;
        EXPECT_EQ(control.GetMode(), ZVServiceControl::ModeInitScript) << c.name;
        // Both states are assumed true in this mode: the command list checked below holds no
        // query, only the stop, start and remove.
        EXPECT_TRUE(control.IsInstalled()) << c.name;
        EXPECT_TRUE(control.IsRunning()) << c.name;

        EXPECT_TRUE(control.ServiceStop()) << c.name;
        EXPECT_FALSE(control.IsRunning()) << c.name;
        EXPECT_TRUE(control.ServiceStart()) << c.name;
        EXPECT_TRUE(control.IsRunning()) << c.name;
        // Removing clears the running state as well, although the service had just been started
        // and no further stop command is issued.
        EXPECT_TRUE(control.ServiceRemove()) << c.name;
        EXPECT_FALSE(control.IsInstalled()) << c.name;
        EXPECT_FALSE(control.IsRunning()) << c.name;
        EXPECT_EQ(control.m_Commands,
                  (std::vector<std::string>{"/etc/init.d/velmarck-scada stop", "/etc/init.d/velmarck-scada start",
                                            "update-rc.d velmarck-scada remove"}))
            << c.name;
        EXPECT_EQ(m_Fake.GetCallCount(), 0) << c.name;
    }
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(),
                         "SvcControl: Running command: /etc/init.d/velmarck-scada start\nSvcControl: Result = 0\n"))
        << m_Log.GetOutputLog();
}

TEST_F(ZVServiceControlTest, FailedInitScriptCommandsChangeNothing)
{
    // A refused connection forces the init script mode, where RunCommand and its result come into
    // play.
    m_Fake.SetOpenResult(-ECONNREFUSED);
    RecordingServiceControl control("velmarck-scada", &m_Log, FakeLibraryName);
    ASSERT_TRUE(control.OpenServiceControl(false));
    // This has the layout of a wait status, with the exit code in the second byte: 256 >> 8 is 1.
    control.m_Result = 256; // exit status 1
    EXPECT_FALSE(control.ServiceStop());
    EXPECT_TRUE(control.IsRunning());
    EXPECT_FALSE(control.ServiceRemove());
    EXPECT_TRUE(control.IsInstalled());
    control.m_Result = 0;
    // A successful stop comes first, so that the failed start has a stopped state to preserve.
    ASSERT_TRUE(control.ServiceStop());
    control.m_Result = -1; // could not be run at all
    EXPECT_FALSE(control.ServiceStart());
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "SvcControl: Result = 256")) << m_Log.GetOutputLog();
    EXPECT_TRUE(Contains(m_Log.GetOutputLog(), "SvcControl: Result = -1")) << m_Log.GetOutputLog();
}

}  // namespace ZV_TEST_FILE_ID
