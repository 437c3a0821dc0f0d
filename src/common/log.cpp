#include "common/log.hpp"

#include <cstdlib>
#include <mutex>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace velmoria {

namespace {
std::once_flag g_configured;

void configure_once() {
    spdlog::set_level(spdlog::level::err);
    // Loggers made later take the levels given in SPDLOG_LEVEL.
    spdlog::cfg::load_env_levels();
}
}  // namespace

void configure_logging() { std::call_once(g_configured, configure_once); }

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
    configure_logging();
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    if (auto existing = spdlog::get(target)) return existing;
    auto made = spdlog::stderr_color_mt(target);
    // stderr_color_mt registers it and applies the env-configured level.
    return made;
}

}  // namespace velmoria
