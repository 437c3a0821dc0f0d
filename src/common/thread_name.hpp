#pragma once
// Names the calling thread for debuggers and `top -H`.
#include <string>

namespace velmoria {

// The kernel keeps 15 bytes of a thread's name; the rest is cut.
void set_current_thread_name(const std::string& name);

}  // namespace velmoria
