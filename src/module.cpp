// module.cpp: the Windows loader's entry point for tessik32.dll.
#include <windows.h>

// The loader calls this directly: the DLL is linked with it as its entry point
// and without the compiler's start-up code, which it does not need.
//
// The module keeps no per-thread state, so thread attach and detach
// notifications would only cost every thread the host starts a trip into this
// DLL. Loading never fails on the module's own account.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
