#pragma once

// The file driver type: file and URL scanner tags that read CSV and JSON
// documents and serve their contents to I/O data tags. The plug-in's entry
// ZVGetDriverType hands it to the driver manager.
#include "FileExport.h"

class CDriverType;

// The one driver type ("File", "File Driver"), built on first use so that
// every registration of the library may name it.
CDriverType const& CSVFileDriver();

extern "C" DRV_FILE_API CDriverType* ZVGetDriverType();
