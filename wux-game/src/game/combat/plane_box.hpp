#pragma once
// The box on the ground plane round a tick's bodies, which the body grids of
// the monsters and the missiles are laid over.
#include <algorithm>

namespace wux::combat {

struct PlaneBox {
    double lo_x = 0.0, lo_z = 0.0, hi_x = 0.0, hi_z = 0.0;
    bool any = false;  // no point added yet: the bounds mean nothing

    void add(double x, double z) {
        if (!any) {
            lo_x = hi_x = x;
            lo_z = hi_z = z;
            any = true;
        }
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
        lo_z = std::min(lo_z, z), hi_z = std::max(hi_z, z);
    }
};

}  // namespace wux::combat
