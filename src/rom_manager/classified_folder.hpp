#pragma once
// A dropped folder whose files no import could identify, imported as the system the user
// chose: a Neo Geo folder as one arcade set, any other system file by file. The files are
// never identified again. Runs on the UI thread; it hashes and copies as it goes.
#include <filesystem>
#include <string>

#include "rom_manager/import_job.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

// The stem of the path's file name as the title ("..", and a name whose only dot is its
// first character, stay whole); "Game" without a file name or when it is not valid text.
std::string classified_file_title(const std::filesystem::path& path);

// Imports the folder's files into the library as games of `system`, counting in the
// returned summary (no messages, no notice).
ImportSummary import_classified_folder(const PendingFolder& folder, System system, Library& library,
                                       const std::filesystem::path& data_dir);

}  // namespace velmoria::rom_manager
