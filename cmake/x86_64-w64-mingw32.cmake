# Cross-compiles for Windows on x86-64 with Debian's mingw-w64
# (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
# The addon takes the compiler of the win32 thread model, whose C++ runtime
# needs no threading library besides the system's; the C++ tests, whose
# GoogleTest needs std::mutex, name the posix one with
# -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix (and
# -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix where C is built too).
# The table generator is built for and run on the build host (see
# CMakeLists.txt), and the link of the addon is in cmake/win32-addon.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
endif()
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_STRIP x86_64-w64-mingw32-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP x86_64-w64-mingw32-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool CACHE FILEPATH "")

# Target libraries and headers from the mingw-w64 tree only; programs from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
