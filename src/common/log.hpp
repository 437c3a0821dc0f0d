#pragma once
// One spdlog logger per target ("velmoria::paths"); all write to standard error.
// The level filter comes from SPDLOG_LEVEL (e.g. "info" or "velmoria::paths=debug");
// with it unset only errors are printed.
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace velmoria {

// Configures the default level from SPDLOG_LEVEL; call once at start-up (tests may skip it).
void configure_logging();
// The logger of a target, created on first use.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

}  // namespace velmoria
