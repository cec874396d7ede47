// libFuzzer target for property paths: the input is a path resolved over a
// small tree (a folder with an analog and a digital tag) as a location and
// as a client location, then read there.
//
// Whatever the text, both resolutions must agree, and an index in square
// brackets is accepted only when it is exactly the decimal number written:
// a number beyond 32 bits must never wrap to a small index. The process runs
// under a low malloc limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ClientTagPropertyLocation.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "TagPropertyLocation.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTestTagTree.h"
#include "ZVTimestamp.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

struct Tree {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> database;

    Tree()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
        if (!AddTestAreaOfTypes(*database, drivers, {"InternalAnalog", "InternalDigital"}))
            abort();
    }
};

Tree& TheTree()
{
    static Tree tree;
    return tree;
}

// The index a well-formed "[digits]" ending names, or -1 for none or one
// beyond 32 bits.
int64_t WrittenIndex(std::string const& path)
{
    size_t const bracket = path.find('[');
    if (bracket == std::string::npos || path.size() < bracket + 3 || path.back() != ']')
        return -1;
    int64_t value = 0;
    for (size_t i = bracket + 1; i + 1 < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return -1;
        value = value * 10 + (path[i] - '0');
        if (value > UINT32_MAX)
            return -1;
    }
    return value;
}

ZV_FUZZ_INITIALIZE(PropertyLocationFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(PropertyLocationFuzz)(uint8_t const* data, size_t size)
{
    CDatabase& database = *TheTree().database;
    std::string const path(reinterpret_cast<char const*>(data), size);
    CTagPropertyLocation location;
    bool const found = database.FindPropertyLocation(path, location);
    ClientTagPropertyLocation client;
    if (database.FindClientPropertyLocation(path, client) != found)
        abort();
    if (!found)
        return 0;
    if (location.m_bHasArrayElement && location.m_ArrayIndex != WrittenIndex(path))
        abort();
    if (!location.m_bHasArrayElement && path.find('[') != std::string::npos)
        abort();
    CValue value;
    uint16_t quality = 0;
    CZVTimestamp time;
    database.GetPropertyFromClientLocation(client, value, quality, &time);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
