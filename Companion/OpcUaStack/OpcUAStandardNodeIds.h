#pragma once

// Numeric ids (namespace 0) of the standard nodes that this system's own
// namespaces refer to: reference types, types, folders and data types.
#include <cstdint>

namespace OpcUAStandardNodeId {

// Reference types.
constexpr uint32_t References = 31;
constexpr uint32_t HierarchicalReferences = 33;
constexpr uint32_t Organizes = 35;
constexpr uint32_t HasTypeDefinition = 40;
constexpr uint32_t HasSubtype = 45;
constexpr uint32_t HasProperty = 46;
constexpr uint32_t HasComponent = 47;

// Object and variable types, folders.
constexpr uint32_t FolderType = 61;
constexpr uint32_t BaseDataVariableType = 63;
constexpr uint32_t PropertyType = 68;
constexpr uint32_t ObjectsFolder = 85;

// Data types (the same numbers as the built-in type ids).
constexpr uint32_t Boolean = 1;
constexpr uint32_t SByte = 2;
constexpr uint32_t Byte = 3;
constexpr uint32_t Int16 = 4;
constexpr uint32_t UInt16 = 5;
constexpr uint32_t Int32 = 6;
constexpr uint32_t UInt32 = 7;
constexpr uint32_t Int64 = 8;
constexpr uint32_t UInt64 = 9;
constexpr uint32_t Float = 10;
constexpr uint32_t Double = 11;
constexpr uint32_t String = 12;
constexpr uint32_t DateTime = 13;
constexpr uint32_t Range = 884;

} // namespace OpcUAStandardNodeId
