// Leak checking around SDL and Mesa in the tests that open windows.
//
// SDL loads libGL (and through it Mesa's software driver) at run time and
// unloads it at SDL_Quit. Mesa's remaining allocations then hang off an
// unloaded library, so LeakSanitizer reports them with stacks it can no
// longer name; kept loaded, they stay reachable from its globals. libdbus
// (which SDL talks to) keeps global allocations until a dbus_shutdown() that
// SDL 2.26 never calls: that library's leaks alone are suppressed.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

struct KeepLoaded {
    KeepLoaded() {
        for (const char* lib : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
        }
    }
} keep_loaded;

}  // namespace
