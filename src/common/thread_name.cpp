/*
 * Sets the calling thread's name through pthreads.
 */
#include "common/thread_name.hpp"

#include <pthread.h>

namespace velmoria {

void set_current_thread_name(const std::string& name) {
    // A longer name would be refused with ERANGE, not shortened.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace velmoria
