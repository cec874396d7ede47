/*
 * Talks to systemd through sd-bus functions that are looked up at run time and called through
 * member pointers. OpenSystemDBus loads the library when needed, connects and fixes the unit name;
 * GetPropertyString and CallMethod then work on that unit until CloseSystemDBus. m_pBus is the
 * sign that a call is possible: it is non-null only while a connection is open, and the function
 * pointers are used only after a complete lookup.
 */
#include "ZVSystemDBus.h"

#include "OutputLog.h"
#include "ZVString.h"
#include "detail/ZVSdBusTypes.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

char const* const SystemDDestination = "org.freedesktop.systemd1";
char const* const SystemDManagerPath = "/org/freedesktop/systemd1";
char const* const SystemDManagerInterface = "org.freedesktop.systemd1.Manager";
char const* const SystemDUnitInterface = "org.freedesktop.systemd1.Unit";
char const* const SystemDUnitPathPrefix = "/org/freedesktop/systemd1/unit/";

// The error's message, else the text of the (negative) result.
char const* BusErrorText(sd_bus_error const& error, int result)
{
    if (error.message != nullptr)
        return error.message;
    // sd-bus reports failures as negative errno values, so -2 is turned into 2 before strerror is
    // asked.
    return std::strerror(result < 0 ? -result : result);
}

} // namespace

ZVSystemDBus::ZVSystemDBus(COutputLog* log, char const* libraryName)
    : m_pLog(log),
      m_LibraryName(libraryName != nullptr ? libraryName : "systemd"),
      m_pDefaultSystem(nullptr),
      m_pOpenSystem(nullptr),
      m_pFlushCloseUnref(nullptr),
      m_pClose(nullptr),
      m_pUnref(nullptr),
      m_pGetPropertyString(nullptr),
      m_pCallMethod(nullptr),
      m_pErrorFree(nullptr),
      m_pMessageUnref(nullptr),
      m_bAllFunctionsFound(true),
      m_pBus(nullptr)
{
}

ZVSystemDBus::~ZVSystemDBus()
{
    // The bus goes first: closing it calls m_pFlushCloseUnref, whose code lies in the library
    // unloaded next.
    CloseSystemDBus();
    m_Library.UnloadLibrary();
}

void ZVSystemDBus::PrintLog(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pLog->PrefixedPrintInfoVA("DBus", 4, format, args);
    va_end(args);
}

bool ZVSystemDBus::OpenSystemDBus(char const* service)
{
    CloseSystemDBus();
    if (service == nullptr || *service == '\0')
        return false;
    // A library that is loaded but lacked a function has left m_bAllFunctionsFound false, so the
    // lookup is repeated on the next open instead of calling through a null pointer.
    bool const loaded = m_Library.GetDynamicLibAddress() != nullptr && m_bAllFunctionsFound;
    if (!loaded && !FindSystemDAPI())
        return false;
    sd_bus* bus = nullptr;
    // This makes a connection of its own, not the shared default one, so closing it later disturbs
    // no other user of the bus.
    int const result = m_pOpenSystem(&bus);
    // Set before the result is tested, so GetUnitName gives the new unit even when the connection
    // failed.
    m_UnitName = std::string(service) + ".service";
    if (result < 0) {
        PrintLog("sd_bus_open_system() returns: %s", std::strerror(-result));
        return false;
    }
    m_pBus = bus;
    return m_pBus != nullptr;
}

void ZVSystemDBus::CloseSystemDBus()
{
    if (m_pBus == nullptr)
        return;
    PrintLog("Close");
    m_pFlushCloseUnref(m_pBus);
    m_pBus = nullptr;
}

std::string ZVSystemDBus::GetUnitObjectPath(std::string const& unitName)
{
    static char const hex[] = "0123456789abcdef";
    std::string path(SystemDUnitPathPrefix);
    if (unitName.empty()) {
        path += '_';
        return path;
    }
    // For example "velmarck-scada.service" becomes "velmarck_2dscada_2eservice": '-' is 0x2d,
    // whose high half 2 and low half 13 pick '2' and 'd'. A leading digit is escaped too, so "3d"
    // gives "_33d". The result must match systemd's own escaping, or the path names no unit.
    for (size_t i = 0; i < unitName.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(unitName[i]);
        bool const letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool const digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0)) {
            path += char(c);
        } else {
            path += '_';
            path += hex[c >> 4];
            path += hex[c & 0xF];
        }
    }
    return path;
}

bool ZVSystemDBus::GetPropertyString(char const* property, std::string& value)
{
    if (m_pBus == nullptr || property == nullptr) {
        PrintLog("GetPropertyString( '%s' ): the bus is not open", property != nullptr ? property : "");
        return false;
    }
    std::string const path = GetUnitObjectPath(m_UnitName);
    sd_bus_error error = {nullptr, nullptr, 0};
    char* result = nullptr;
    int const r = m_pGetPropertyString(m_pBus, SystemDDestination, path.c_str(), SystemDUnitInterface, property,
                                       &error, &result);
    // On this path value keeps what the caller had in it. The error is logged before it is freed,
    // because BusErrorText may return a pointer to the message the error owns.
    if (r < 0) {
        PrintLog("sd_bus_get_property_string( '%s', '%s' ) returns %s", path.c_str(), property,
                 BusErrorText(error, r));
        m_pErrorFree(&error);
        std::free(result);
        return false;
    }
    m_pErrorFree(&error);
    value = result != nullptr ? result : "";
    // sd-bus hands over the string as malloc memory that the caller owns, so it is copied into
    // value and then released with free.
    std::free(result);
    PrintLog("%s, %s = %s", m_UnitName.c_str(), property, value.c_str());
    return true;
}

bool ZVSystemDBus::CallMethod(char const* method)
{
    if (m_pBus == nullptr || method == nullptr) {
        PrintLog("CallMethod( '%s' ): the bus is not open", method != nullptr ? method : "");
        return false;
    }
    PrintLog("Unit '%s', call method '%s'", m_UnitName.c_str(), method);
    sd_bus_error error = {nullptr, nullptr, 0};
    sd_bus_message* reply = nullptr;
    // "ss" announces two string arguments, the unit name and the job mode; the variable arguments
    // after it must match that signature. A non-negative result means that systemd accepted the
    // request, and the reply's content is not read.
    int const r = m_pCallMethod(m_pBus, SystemDDestination, SystemDManagerPath, SystemDManagerInterface, method,
                                &error, &reply, "ss", m_UnitName.c_str(), "replace");
    bool const ok = r >= 0;
    if (!ok)
        PrintLog("sd_bus_call_method( Unit '%s', Method '%s' ) returns: %s", m_UnitName.c_str(), method,
                 BusErrorText(error, r));
    m_pErrorFree(&error);
    // The reply is a counted reference owned by this call, and it stays null when no reply came.
    if (reply != nullptr)
        m_pMessageUnref(reply);
    return ok;
}

bool ZVSystemDBus::FindSystemDAPI()
{
    PrintLog("Find libsystemd...");
    // A library loaded by an earlier attempt is kept, and only its functions are looked up again.
    if (m_Library.GetDynamicLibAddress() == nullptr) {
        char errorText[256];
        if (!m_Library.LoadOSLibrary(m_LibraryName.c_str(), 0, errorText, sizeof errorText)) {
            PrintLog("...failed: %s", errorText);
            return false;
        }
    }
    return FindSystemDFunctions();
}

bool ZVSystemDBus::FindSystemDFunctions()
{
    PrintLog("Locate systemd functions...");
    // Starts as true and is cleared by each failed lookup. No lookup stops the others, so one pass
    // logs every missing function.
    m_bAllFunctionsFound = true;
    m_pDefaultSystem = reinterpret_cast<BusOpenFunction>(FindSystemDFunction("sd_bus_default_system"));
    m_pOpenSystem = reinterpret_cast<BusOpenFunction>(FindSystemDFunction("sd_bus_open_system"));
    m_pFlushCloseUnref = reinterpret_cast<BusUnrefFunction>(FindSystemDFunction("sd_bus_flush_close_unref"));
    m_pClose = reinterpret_cast<BusCloseFunction>(FindSystemDFunction("sd_bus_close"));
    m_pUnref = reinterpret_cast<BusUnrefFunction>(FindSystemDFunction("sd_bus_unref"));
    m_pGetPropertyString =
        reinterpret_cast<GetPropertyStringFunction>(FindSystemDFunction("sd_bus_get_property_string"));
    m_pCallMethod = reinterpret_cast<CallMethodFunction>(FindSystemDFunction("sd_bus_call_method"));
    m_pErrorFree = reinterpret_cast<ErrorFreeFunction>(FindSystemDFunction("sd_bus_error_free"));
    m_pMessageUnref = reinterpret_cast<MessageUnrefFunction>(FindSystemDFunction("sd_bus_message_unref"));
    return m_bAllFunctionsFound;
}

void* ZVSystemDBus::FindSystemDFunction(char const* name)
{
    void* address = m_Library.FindFunction(name);
    if (address == nullptr) {
        // dlerror returns the latest loader error and clears it, so it is read before anything
        // else can call the loader.
        char const* loaderError = dlerror();
        PrintLog("Find %s() returns: %s", name, loaderError != nullptr ? loaderError : "No error");
        m_bAllFunctionsFound = false;
        return nullptr;
    }
    PrintLog("%s() found at %p", name, address);
    return address;
}
