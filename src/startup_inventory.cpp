#include <cstdio>

#include "startup.hpp"

namespace velmoria {

int run_core_inventory_mode() {
    std::fprintf(stderr, "[core-inventory] error: %s\n", "the core inventory is not built into this program yet");
    return 1;
}

}  // namespace velmoria
