// A system function that may be missing, looked up once per process: the
// library is loaded and the export found at most once each, and a failure is
// remembered. The library is never freed.
#pragma once

#include <cstdint>

#include "app/flag_operators.h"
#include "platform/handles.h"

enum class OptionalExportFlags : uint32_t {
    LibraryTried = 1,
    ExportTried = 2,
};
template <>
inline constexpr bool IsFlagEnum<OptionalExportFlags> = true;

struct OptionalExport {
    OptionalExportFlags flags;
    platform::Handle module;  // null when loading failed
    void* address;            // null when the export is missing
};

// The export's address (by name, or by ordinal through platform::ExportOrdinal),
// or null.
void* FindOptionalExport(OptionalExport& cache, const char16_t* library, const char* name);

// GetDpiForMonitor in SHCore.dll, and uxtheme.dll's export 132.
extern OptionalExport dpiForMonitorExport;
extern OptionalExport darkThemeExport;
