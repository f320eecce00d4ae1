# Cross-compiles the addon for macOS on Linux, for the compile-and-link check
# of scripts/macos-check.js (nothing built this way is run or shipped):
#
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake \
#     -DC25519_ZIG=/path/to/zig -DC25519_MACOS_ARCH=arm64        (or x86_64)
#
# The compiler is `zig c++`: Zig's clang, with libc++'s headers and the macOS
# C headers that Zig carries (macOS 11 and later). The linker is LLVM's
# ld64.lld through Debian's clang++, which takes the options of Apple's ld
# (-bundle, -undefined dynamic_lookup, -exported_symbols_list), against the
# libSystem stub (.tbd) that Zig carries. The C++ runtime is left out of the
# link: on a Mac it is libc++, named by Apple's compiler driver; here its
# symbols stay undefined. The table generator is built for and run on the
# build host (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0)
# The two settings reach CMake's own test builds as well.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES C25519_ZIG C25519_MACOS_ARCH)
if(NOT EXISTS "${C25519_ZIG}" OR NOT C25519_MACOS_ARCH MATCHES "^(arm64|x86_64)$")
  message(FATAL_ERROR "zig-macos.cmake needs C25519_ZIG (the zig binary) and C25519_MACOS_ARCH "
    "(arm64 or x86_64)")
endif()
# The processor as scripts/build.js gives it on a Mac: CMakeLists.txt takes
# it from CMAKE_OSX_ARCHITECTURES (CMAKE_SYSTEM_PROCESSOR, the host's there,
# stays unset here).
set(CMAKE_OSX_ARCHITECTURES ${C25519_MACOS_ARCH} CACHE STRING "")
if(C25519_MACOS_ARCH STREQUAL "arm64")
  set(zig_target aarch64-macos.11.0)
else()
  set(zig_target x86_64-macos.11.0)
endif()
set(CMAKE_CXX_COMPILER ${C25519_ZIG} c++)
# As a compiler target (--target=), which also has CMake identify the
# compiler and check it by compiling without linking: a program linked by
# zig would have Zig build libc++ and compiler-rt for the target first.
set(CMAKE_CXX_COMPILER_TARGET ${zig_target})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(C25519_MACOS_LINK_DRIVER clang++ REQUIRED)
get_filename_component(zig_dir ${C25519_ZIG} DIRECTORY)
set(C25519_MACOS_LIBSYSTEM ${zig_dir}/lib/libc/darwin/libSystem.11.tbd)
set(C25519_MACOS_LINK_TARGET ${C25519_MACOS_ARCH}-apple-macos11.0)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/zig-macos-rules.cmake)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
