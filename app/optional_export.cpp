#include "app/optional_export.h"

#include "platform/window_program.h"

OptionalExport dpiForMonitorExport = {};
OptionalExport darkThemeExport = {};

void* FindOptionalExport(OptionalExport& cache, const char16_t* library, const char* name) {
    if (!HasAny(cache.flags, OptionalExportFlags::LibraryTried)) {
        cache.flags |= OptionalExportFlags::LibraryTried;
        // From the system folder only: a library of that name placed beside
        // the program (a downloads folder, say) must never be loaded into it.
        cache.module = platform::LoadLibraryExW(library, nullptr, platform::LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (cache.module != nullptr && !HasAny(cache.flags, OptionalExportFlags::ExportTried)) {
        cache.flags |= OptionalExportFlags::ExportTried;
        cache.address = platform::GetProcAddress(cache.module, name);
    }
    return cache.address;
}
