# The link of the Node-API addon for Windows (PE), included by CMakeLists.txt
# in place of the ELF options.
#
# Node-API: the napi_* functions are exports of the host executable. An
# import library made from node-api-headers' def files (NAME NODE.EXE)
# imports them from "node.exe", delay-loaded: the imports are resolved at the
# first call of one, where src/binding/delay_load_win32.cpp answers the
# helper's request for node.exe with the executable of the process. So the
# addon loads under a host of any name (Electron), and never binds to some
# other node.exe on the search path.
#
# The addon exports napi_register_module_v1 only (src/binding/exports.def;
# without a def file GNU ld would export every symbol), and carries the C++
# runtime and libgcc statically, so that it needs only the system's DLLs
# (KERNEL32 and msvcrt). No timestamp goes into the header (prebuild.js
# strips with --preserve-dates, which keeps it so), and dlltool works on
# relative names: two builds of the same sources in other folders give the
# same bytes.

# The def files of node-api-headers; by default beside its include folder
# (require('node-api-headers').def_paths).
get_filename_component(c25519_node_api_root ${NODE_API_HEADERS} DIRECTORY)
set(C25519_NODE_API_DEFS ${c25519_node_api_root}/def/js_native_api.def
  ${c25519_node_api_root}/def/node_api.def
  CACHE STRING "The def files of node-api-headers (require('node-api-headers').def_paths)")

# One def file for one import descriptor: the exports of every file listed
# under the one NAME.
set(c25519_node_def ${CMAKE_CURRENT_BINARY_DIR}/node-api/node.def)
set(c25519_node_exports "")
foreach(def IN LISTS C25519_NODE_API_DEFS)
  file(STRINGS ${def} lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^napi_[A-Za-z0-9_]+$" OR line MATCHES "^node_api_[A-Za-z0-9_]+$")
      list(APPEND c25519_node_exports ${line})
    elseif(NOT line MATCHES "^(NAME NODE\\.EXE|EXPORTS)?$")
      message(FATAL_ERROR "${def}: unexpected line `${line}`")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
endforeach()
list(REMOVE_DUPLICATES c25519_node_exports)
list(SORT c25519_node_exports)
list(JOIN c25519_node_exports "\n" c25519_node_exports)
file(CONFIGURE OUTPUT ${c25519_node_def} CONTENT "NAME NODE.EXE\nEXPORTS\n${c25519_node_exports}\n" @ONLY)

# The delay-import library (dlltool -y), its temporary files under a fixed
# prefix in a folder of their own.
find_program(C25519_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool dlltool REQUIRED)
set(c25519_node_imports ${CMAKE_CURRENT_BINARY_DIR}/node-api/libnode_delay.a)
add_custom_command(
  OUTPUT ${c25519_node_imports}
  COMMAND ${C25519_DLLTOOL} -m i386:x86-64 --temp-prefix node_api -d node.def -y libnode_delay.a
  DEPENDS ${c25519_node_def}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/node-api
  COMMENT "Making the delay-import library of Node-API")
add_custom_target(c25519_node_imports DEPENDS ${c25519_node_imports})

# The PE link options of a Node-API module over those imports.
function(c25519_win32_module target)
  add_dependencies(${target} c25519_node_imports)
  target_compile_definitions(${target} PRIVATE BUILDING_NODE_EXTENSION)
  target_link_libraries(${target} PRIVATE ${c25519_node_imports})
  target_link_options(${target} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src/binding/exports.def
    -static -static-libgcc -static-libstdc++
    -Wl,--no-insert-timestamp)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/binding/exports.def ${c25519_node_imports})
endfunction()

target_sources(addon PRIVATE src/binding/delay_load_win32.cpp)
c25519_win32_module(addon)

# For the Windows host check (scripts/windows.js) only, never shipped: the
# addon without its hook, which must fail under a host that is not named
# node.exe, so that the check is seen to tell the two apart.
if(C25519_TESTS)
  add_library(c25519_addon_without_hook MODULE EXCLUDE_FROM_ALL
    src/lib.cpp
    src/binding/status.cpp
    src/binding/call_frame.cpp
    src/binding/registration.cpp)
  target_include_directories(c25519_addon_without_hook PRIVATE src ${NODE_API_HEADERS})
  target_link_libraries(c25519_addon_without_hook PRIVATE c25519_scheme)
  set_target_properties(c25519_addon_without_hook PROPERTIES PREFIX "" SUFFIX ".node")
  c25519_win32_module(c25519_addon_without_hook)
endif()
