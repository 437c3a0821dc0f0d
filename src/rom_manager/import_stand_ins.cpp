// Stand-ins for the Neo Geo set and import-folder modules, which replace this file: until
// then no input is taken as a Neo Geo set and the import folder yields nothing.
#include "rom_manager/import_run.hpp"

namespace velmoria::rom_manager {

bool import_input_as_arcade_set(const fs::path&, Library&, const fs::path&, ImportSummary&) { return false; }

bool folder_holds_arcade_set(const fs::path&) { return false; }

ImportSummary import_from_inbox(Library&, const fs::path&, const ImportProgressSink&, const std::atomic<bool>&) {
    return ImportSummary{};
}

}  // namespace velmoria::rom_manager
