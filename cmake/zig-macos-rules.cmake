# Read after CMake's Darwin rules when cmake/zig-macos.cmake is the
# toolchain: bundles (the addon) are linked by ld64.lld, through Debian's
# clang++, against Zig's libSystem stub, with no C++ runtime.
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "${C25519_MACOS_LINK_DRIVER} --target=${C25519_MACOS_LINK_TARGET} -fuse-ld=lld -nostdlib <CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS> <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${C25519_MACOS_LIBSYSTEM}")
