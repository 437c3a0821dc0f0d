#pragma once
// Writing the core mirror: each core library packed as "{target}/{core}-{sha12}.so.zip"
// holding one member "{core}.so", with its build notes beside it, and the source notes.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "cores/catalog.hpp"

namespace velmoria::cores {

namespace fs = std::filesystem;

// A ZIP archive (deflated, fixed entry time) with one regular-file member.
IoResult<std::string> zip_single_member(std::string_view member, std::string_view bytes);

// Packs `library` for this host's target into the mirror folder and returns its build
// record with the true sizes and digests of what was written.
IoResult<Build> pack_core_build(const fs::path& mirror_dir, std::string_view core, const fs::path& library,
                                std::string_view version, std::string_view notes_text);

// Writes "source/{core}-{first 12 of commit}.tar.gz" holding the given text files.
IoResult<MirrorFile> write_source_archive(const fs::path& mirror_dir, std::string_view core,
                                          std::string_view commit,
                                          const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace velmoria::cores
