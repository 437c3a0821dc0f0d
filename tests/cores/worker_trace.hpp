#pragma once
// What the worker trace core records; shared with the tests that read it.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct TraceEntry {
    const char* name = nullptr;  // a static string: the entry point's name
    pthread_t thread{};
};

extern "C" {
using trace_count_t = size_t (*)();
using trace_entry_t = TraceEntry (*)(size_t);
using trace_clear_t = void (*)();
using trace_save_ram_t = uint8_t* (*)();
}
