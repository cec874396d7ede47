// Stand-in for the sd-bus part of libsystemd, loaded by the tests instead of
// the real library so that no test talks to the host's service manager.
#include "FakeSystemDBusControl.h"

#include "detail/ZVSdBusTypes.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

struct sd_bus {
    int m_Dummy;
};
struct sd_bus_message {
    int m_Dummy;
};

namespace {

struct FakeState {
    // Everything the exported functions share. The defaults describe a working bus: an open result
    // of 0 and a call result of 1 both pass the checks for a negative value.
    int m_OpenResult = 0;
    int m_CallResult = 1;
    std::string m_CallErrorMessage;
    std::map<std::string, std::string> m_Properties; // path + "|" + property
    int m_CallCount = 0;
    std::string m_LastCall;
    // Goes up by one for a bus, a reply or a filled error, and down when it is released; strings
    // returned for properties are not counted.
    int m_LiveObjects = 0;
};

FakeState& State()
{
    static FakeState state;
    return state;
}

void FillError(sd_bus_error* error, char const* name, std::string const& message)
{
    // Without an error to fill, nothing is allocated and the count stays as it is, as there will
    // be nothing to free.
    if (error == nullptr)
        return;
    error->name = strdup(name);
    error->message = strdup(message.c_str());
    // Marks both strings as heap copies, which sd_bus_error_free must see to free them and lower
    // the count; the two count as one object.
    error->_need_free = 1;
    ++State().m_LiveObjects;
}

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void zv_fake_sd_reset(void)
{
    // The live count goes back to 0 as well, so release everything first: a bus unreferenced after
    // the reset would take it to -1.
    State() = FakeState();
}

FAKE_EXPORT void zv_fake_sd_set_open_result(int result)
{
    State().m_OpenResult = result;
}

FAKE_EXPORT void zv_fake_sd_set_property(char const* path, char const* property, char const* value)
{
    State().m_Properties[std::string(path) + "|" + property] = value;
}

FAKE_EXPORT void zv_fake_sd_set_call_result(int result, char const* message)
{
    State().m_CallResult = result;
    State().m_CallErrorMessage = message != nullptr ? message : "";
}

FAKE_EXPORT int zv_fake_sd_get_call_count(void)
{
    return State().m_CallCount;
}

FAKE_EXPORT char const* zv_fake_sd_get_last_call(void)
{
    // Points into the stored string, so copy the text before the next method call or reset changes
    // it.
    return State().m_LastCall.c_str();
}

FAKE_EXPORT int zv_fake_sd_get_live_objects(void)
{
    return State().m_LiveObjects;
}

// --- the sd-bus functions the service control uses

FAKE_EXPORT int sd_bus_open_system(sd_bus** bus)
{
    if (State().m_OpenResult < 0)
        return State().m_OpenResult;
    *bus = new sd_bus{0};
    ++State().m_LiveObjects;
    return State().m_OpenResult;
}

FAKE_EXPORT int sd_bus_default_system(sd_bus** bus)
{
    // Hands out a new bus for this call too, so it needs its own unref.
    return sd_bus_open_system(bus);
}

FAKE_EXPORT sd_bus* sd_bus_unref(sd_bus* bus)
{
    if (bus != nullptr) {
        // There is no reference count: one unref deletes the bus.
        delete bus;
        --State().m_LiveObjects;
    }
    return nullptr;
}

FAKE_EXPORT sd_bus* sd_bus_flush_close_unref(sd_bus* bus)
{
    return sd_bus_unref(bus);
}

FAKE_EXPORT void sd_bus_close(sd_bus*) {}

FAKE_EXPORT void sd_bus_error_free(sd_bus_error* error)
{
    if (error == nullptr)
        return;
    if (error->_need_free) {
        std::free(const_cast<char*>(error->name));
        std::free(const_cast<char*>(error->message));
        --State().m_LiveObjects;
    }
    // Cleared so that freeing the same error twice neither frees the strings nor lowers the count
    // again.
    error->name = nullptr;
    error->message = nullptr;
    error->_need_free = 0;
}

FAKE_EXPORT sd_bus_message* sd_bus_message_unref(sd_bus_message* message)
{
    if (message != nullptr) {
        delete message;
        --State().m_LiveObjects;
    }
    return nullptr;
}

FAKE_EXPORT int sd_bus_get_property_string(sd_bus* bus, char const* destination, char const* path,
                                           char const* interface, char const* member, sd_bus_error* error,
                                           char** result)
{
    if (bus == nullptr)
        return -EINVAL;
    if (std::strcmp(destination, "org.freedesktop.systemd1") != 0 ||
        std::strcmp(interface, "org.freedesktop.systemd1.Unit") != 0) {
        FillError(error, "org.freedesktop.DBus.Error.ServiceUnknown", "unexpected destination or interface");
        return -EBADR;
    }
    auto const it = State().m_Properties.find(std::string(path) + "|" + member);
    if (it == State().m_Properties.end()) {
        FillError(error, "org.freedesktop.DBus.Error.UnknownObject", std::string("Unknown object '") + path + "'.");
        return -EBADR;
    }
    *result = strdup(it->second.c_str());
    return 0;
}

FAKE_EXPORT int sd_bus_call_method(sd_bus* bus, char const* destination, char const* path, char const* interface,
                                   char const* member, sd_bus_error* error, sd_bus_message** reply,
                                   char const* types, ...)
{
    if (bus == nullptr)
        return -EINVAL;
    FakeState& state = State();
    // Counted and recorded before the arguments and the set result are looked at, so failing calls
    // show up too; a call without a bus does not.
    ++state.m_CallCount;
    // With types "ss" and the arguments a and b, the record ends in "|ss|a|b".
    state.m_LastCall = std::string(destination) + "|" + path + "|" + interface + "|" + member + "|" + types;
    va_list args;
    va_start(args, types);
    for (char const* t = types; *t != '\0'; ++t) {
        // va_arg must name the type that was passed, and strings are the one type read here;
        // another type letter ends the call with the earlier arguments already recorded.
        if (*t != 's') {
            va_end(args);
            FillError(error, "org.freedesktop.DBus.Error.InvalidArgs", "unsupported argument type");
            return -EINVAL;
        }
        state.m_LastCall += "|";
        state.m_LastCall += va_arg(args, char const*);
    }
    va_end(args);
    if (state.m_CallResult < 0) {
        FillError(error, "org.freedesktop.systemd1.NoSuchUnit", state.m_CallErrorMessage);
        return state.m_CallResult;
    }
    if (reply != nullptr) {
        *reply = new sd_bus_message{0};
        ++state.m_LiveObjects;
    }
    return state.m_CallResult;
}
