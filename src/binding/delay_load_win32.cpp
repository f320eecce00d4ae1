// Windows only: where the delay-loaded Node-API imports bind.
//
// The addon imports the napi_* functions from the module named "node.exe"
// through a delay-load import library (cmake/win32-addon.cmake): nothing is
// looked up when the addon is loaded, and the helper of mingw-w64's runtime
// resolves the imports at the first call of one of them. Before it loads a
// module by that name it asks the hook below, which answers with the
// executable of this process: the host that loaded the addon exports
// Node-API whatever its file is called (electron.exe, a renamed node.exe),
// and another node.exe on the search path, next to the executable for one,
// is never loaded. Any other module goes the helper's usual way.
#include <windows.h>
// windows.h first: delayimp.h uses its types.
#include <delayimp.h>

namespace {

// Whether an ASCII module name is "node.exe", in any case.
bool namesNodeExe(const char* name) noexcept {
  constexpr char expected[] = "node.exe";
  for (const char c : expected) {
    const char lower =
        (*name >= 'A' && *name <= 'Z') ? static_cast<char>(*name - 'A' + 'a') : *name;
    if (lower != c) return false;
    if (c == '\0') return true;
    ++name;
  }
  return false;
}

FARPROC WINAPI bindToHost(unsigned notification, PDelayLoadInfo info) noexcept {
  if (notification == dliNotePreLoadLibrary && namesNodeExe(info->szDll)) {
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
  }
  return nullptr;
}

}  // namespace

// Read by the delay-load helper; declared non-const by delayimp.h, set here
// at compile time and never written.
constinit PfnDliHook __pfnDliNotifyHook2 = bindToHost;
