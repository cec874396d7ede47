#pragma once

// Marks the classes and functions that libsystem_layer exports. Symbols have
// default visibility today; the macro keeps the exported surface explicit so
// that the library can switch to hidden visibility without touching callers.
#define ZVPLATFORM_API __attribute__((visibility("default")))
