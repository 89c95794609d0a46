# Flags shared by every target, and the helper that declares a product library.
#
# Product code (the subsystems and the Win32 layer) is freestanding: no
# exceptions, no RTTI, no C++ runtime. Tests, tools and the emulator are
# ordinary hosted C++.

set(MV_WINDOWS OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(MV_WINDOWS ON)
endif()
# A native build runs against the emulator, unless it is the Linux product
# (the linux preset), which runs over libusb and POSIX (platform/linux/).
set(MV_PLATFORM "emulator" CACHE STRING "What a native build runs over: emulator or linux")
set(MV_LINUX OFF)
if(NOT MV_WINDOWS AND MV_PLATFORM STREQUAL "linux")
    set(MV_LINUX ON)
    # A program needs only the libraries it calls: mvpk makes no USB call.
    add_link_options(LINKER:--as-needed)
endif()

set(MV_WARNINGS -Wall -Wextra -Werror)
set(MV_PRODUCT_FLAGS ${MV_WARNINGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics)
if(MV_WINDOWS)
    # -fno-asynchronous-unwind-tables drops .pdata/.xdata; no -fdata-sections:
    # it moves zeroed statics from .bss into .data and the exe grows.
    list(APPEND MV_PRODUCT_FLAGS -Os -fno-asynchronous-unwind-tables -ffunction-sections
         -fno-stack-protector)
    # C symbols carry a leading underscore on i686 only.
    set(MV_SYMBOL_PREFIX "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(MV_SYMBOL_PREFIX "_")
    endif()
    # An exe with no C runtime: its own entry point, no default libraries, and
    # libgcc (static) last for ___chkstk_ms. Linker warnings are errors too.
    set(MV_FREESTANDING_LINK_OPTIONS -nostdlib -mwindows -s -Wl,--fatal-warnings -Wl,--no-insert-timestamp
        -Wl,--gc-sections)
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()

# mv_product_library(<name> <sources>...): a static library of freestanding code.
function(mv_product_library name)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE ${MV_PRODUCT_FLAGS})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY MV_PRODUCT_LIBRARIES ${name})
endfunction()

# mv_host_target(<name>): warnings as errors for hosted code (tests, tools, emulator).
function(mv_host_target name)
    target_compile_options(${name} PRIVATE ${MV_WARNINGS})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# mv_placeholder_firmware(<flag> [TARGETS <target>...] [RC_DEFINES <var>]):
# whether this build carries the generated placeholder images in place of the
# card maker's (resources/firmware decides). Sets <flag> to ON or OFF; when ON,
# the TARGETS are compiled with MV_PLACEHOLDER_FIRMWARE, and <var> names the
# resource compiler's define for it (empty otherwise), so that every program
# and test that says "placeholder" says it of the same builds.
function(mv_placeholder_firmware flag)
    cmake_parse_arguments(arg "" "RC_DEFINES" "TARGETS" ${ARGN})
    get_property(placeholders GLOBAL PROPERTY MV_FIRMWARE_PLACEHOLDERS)
    set(rc_defines "")
    if(placeholders)
        set(placeholders ON)
        set(rc_defines -DMV_PLACEHOLDER_FIRMWARE)
        foreach(target ${arg_TARGETS})
            target_compile_definitions(${target} PRIVATE MV_PLACEHOLDER_FIRMWARE)
        endforeach()
    else()
        set(placeholders OFF)
    endif()
    set(${flag} ${placeholders} PARENT_SCOPE)
    if(arg_RC_DEFINES)
        set(${arg_RC_DEFINES} "${rc_defines}" PARENT_SCOPE)
    endif()
endfunction()
