#pragma once

// Private to the system-bus access: the sd-bus error record as the library
// fills it. libsystemd is loaded at run time, so the build needs none of its
// headers; this follows sd-bus's documented, stable interface.

struct sd_bus_error {
    char const* name;
    char const* message;
    int _need_free;
};
