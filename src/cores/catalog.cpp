/*
 * Turns catalog JSON into a CoreCatalog and back, and looks up cores and builds in it.
 * parse_core_catalog_text parses the text into a value tree, opens the root object and hands
 * nested arrays to read_list, which calls one reader per element; an element's error becomes the
 * result of the whole parse. core_catalog_json walks the other way and leaves out unset optional
 * fields. Both directions spell out the same key names, so a new field needs a read, a write and
 * an entry in the field list given to open_object.
 */
#include "cores/catalog.hpp"

#include "common/json_writer.hpp"

namespace velmoria::cores {

namespace {

using json::Error;
using json::JResult;
using json::JStatus;
using json::Struct;
using json::Value;

// Only the object form is a catalog record; the reader's array form is refused.
JResult<Struct> open_object(const Value& value, std::string_view name,
                            std::initializer_list<std::string_view> fields) {
    if (!value.is_object()) return make_err(value.type_error(name));
    // The readers below pass exactly the keys they later read, optional ones included, so the list
    // and the read calls must change together.
    return Struct::open(value, name, fields, fields.size());
}

// Appends one T per element in array order. The key must be present and hold an array, which may
// be empty. The first bad element stops the loop with the earlier ones already in out; the readers
// fill a local record, so that partial list goes no further.
template <typename T, typename F>
JStatus read_list(const Struct& rec, std::string_view key, std::vector<T>& out, F read_one) {
    auto field = rec.require(key);
    if (!field) return make_err(field.error());
    auto items = (*field)->as_array();
    if (!items) return make_err(items.error());
    for (const Value& item : **items) {
        auto one = read_one(item);
        if (!one) return make_err(one.error());
        out.push_back(std::move(*one));
    }
    return Unit{};
}

// Serves both the source_archive of a core and the notes of a build, which share this shape.
JResult<MirrorFile> read_mirror_file(const Value& value) {
    auto rec = open_object(value, "struct MirrorFile", {"file", "size", "sha256"});
    if (!rec) return make_err(rec.error());
    MirrorFile out;
    TRY(rec->read("file", out.file));
    TRY(rec->read("size", out.size));
    TRY(rec->read("sha256", out.sha256));
    return out;
}

JResult<SystemEntry> read_system(const Value& value) {
    auto rec = open_object(value, "struct SystemEntry", {"id", "name", "extensions"});
    if (!rec) return make_err(rec.error());
    SystemEntry out;
    TRY(rec->read("id", out.id));
    TRY(rec->read("name", out.name));
    TRY(rec->read("extensions", out.extensions));
    return out;
}

JResult<Build> read_build(const Value& value) {
    auto rec = open_object(value, "struct Build",
                           {"target", "version", "file", "size", "sha256", "library_sha256", "notes"});
    if (!rec) return make_err(rec.error());
    Build out;
    TRY(rec->read("target", out.target));
    TRY(rec->read("version", out.version));
    TRY(rec->read("file", out.file));
    TRY(rec->read("size", out.size));
    TRY(rec->read("sha256", out.sha256));
    TRY(rec->read("library_sha256", out.library_sha256));
    auto notes = rec->find("notes");
    if (!notes) return make_err(notes.error());
    // A missing key and an explicit null both leave notes empty. A present object has to be a full
    // mirror file, so notes without a sha256 fail the build record.
    if (*notes && !(*notes)->is_null()) {
        auto file = read_mirror_file(**notes);
        if (!file) return make_err(file.error());
        out.notes = std::move(*file);
    }
    return out;
}

JResult<CoreEntry> read_core(const Value& value) {
    auto rec = open_object(value, "struct CoreEntry",
                           {"core", "name", "systems", "bios", "firmware_free_for", "license", "source",
                            "commit", "license_url", "source_archive", "builds"});
    if (!rec) return make_err(rec.error());
    CoreEntry out;
    TRY(rec->read("core", out.core));
    TRY(rec->read("name", out.name));
    TRY(read_list(*rec, "systems", out.systems, read_system));
    TRY(rec->read_opt("bios", out.bios));
    TRY(rec->read_opt("firmware_free_for", out.firmware_free_for));
    TRY(rec->read("license", out.license));
    TRY(rec->read("source", out.source));
    TRY(rec->read("commit", out.commit));
    TRY(rec->read("license_url", out.license_url));
    // Unlike the notes of a build, source_archive is required: a core record without it is an
    // error.
    auto archive = rec->require("source_archive");
    if (!archive) return make_err(archive.error());
    auto file = read_mirror_file(**archive);
    if (!file) return make_err(file.error());
    out.source_archive = std::move(*file);
    TRY(read_list(*rec, "builds", out.builds, read_build));
    return out;
}

JResult<NotOffered> read_not_offered(const Value& value) {
    auto rec = open_object(value, "struct NotOffered", {"core", "license", "license_url", "reason"});
    if (!rec) return make_err(rec.error());
    NotOffered out;
    TRY(rec->read("core", out.core));
    TRY(rec->read("license", out.license));
    TRY(rec->read("license_url", out.license_url));
    TRY(rec->read("reason", out.reason));
    return out;
}

json::Document mirror_file_json(const MirrorFile& f) {
    json::Document j;
    j["file"] = f.file;
    j["size"] = f.size;
    j["sha256"] = f.sha256;
    return j;
}

}  // namespace

// The hyphen matters, because find_entry_build compares the whole string with Build::target.
std::string host_target() { return std::string(HOST_OS_WORD) + "-" + std::string(HOST_ARCH_WORD); }

Result<CoreCatalog, json::Error> parse_core_catalog_text(std::string_view text) {
    auto root = json::parse(text);
    if (!root) return make_err(root.error());
    auto rec = open_object(*root, "struct CoreCatalog", {"schema", "license_checked", "mirror", "cores", "not_offered"});
    if (!rec) return make_err(rec.error());
    CoreCatalog out;
    TRY(rec->read("schema", out.schema));
    TRY(rec->read("license_checked", out.license_checked));
    TRY(rec->read("mirror", out.mirror));
    TRY(read_list(*rec, "cores", out.cores, read_core));
    TRY(read_list(*rec, "not_offered", out.not_offered, read_not_offered));
    return out;
}

#undef TRY

std::string core_catalog_json(const CoreCatalog& catalog) {
    json::Document root;
    root["schema"] = catalog.schema;
    root["license_checked"] = catalog.license_checked;
    root["mirror"] = catalog.mirror;
    // Made an array before the loop so that a catalog without cores still writes the key, which
    // read_list requires when the text is read back. The same holds for systems, builds and
    // not_offered below.
    root["cores"] = json::Document::array();
    for (const auto& core : catalog.cores) {
        json::Document c;
        c["core"] = core.core;
        c["name"] = core.name;
        c["systems"] = json::Document::array();
        for (const auto& s : core.systems) {
            json::Document sj;
            sj["id"] = s.id;
            sj["name"] = s.name;
            sj["extensions"] = s.extensions;
            c["systems"].push_back(std::move(sj));
        }
        if (core.bios) c["bios"] = *core.bios;
        if (core.firmware_free_for) c["firmware_free_for"] = *core.firmware_free_for;
        c["license"] = core.license;
        c["source"] = core.source;
        c["license_url"] = core.license_url;
        c["builds"] = json::Document::array();
        for (const auto& b : core.builds) {
            json::Document bj;
            bj["target"] = b.target;
            bj["version"] = b.version;
            bj["file"] = b.file;
            bj["size"] = b.size;
            bj["sha256"] = b.sha256;
            bj["library_sha256"] = b.library_sha256;
            // An input with "notes": null is written without the key, yet parses back to an equal
            // record.
            if (b.notes) bj["notes"] = mirror_file_json(*b.notes);
            c["builds"].push_back(std::move(bj));
        }
        // read_core looks these up by key, so their place after builds makes no difference to
        // reading.
        c["commit"] = core.commit;
        c["source_archive"] = mirror_file_json(core.source_archive);
        root["cores"].push_back(std::move(c));
    }
    root["not_offered"] = json::Document::array();
    for (const auto& n : catalog.not_offered) {
        json::Document nj;
        nj["core"] = n.core;
        nj["license"] = n.license;
        nj["license_url"] = n.license_url;
        nj["reason"] = n.reason;
        root["not_offered"].push_back(std::move(nj));
    }
    return json::write_text(root) + "\n";
}

// Null when nothing matches. Otherwise the pointer leads into catalog.cores, so it holds while the
// catalog lives and that vector is unchanged; a result taken from a temporary catalog must not be
// kept.
const CoreEntry* find_catalog_core(std::string_view core, const CoreCatalog& catalog) {
    for (const auto& entry : catalog.cores)
        if (entry.core == core) return &entry;
    return nullptr;
}

// Null is a normal result here: the core is known but has no build for the target, which
// core_availability turns into a reason. The pointer leads into entry.builds and lives no longer
// than that.
const Build* find_entry_build(const CoreEntry& entry, std::string_view target) {
    for (const auto& build : entry.builds)
        if (build.target == target) return &build;
    return nullptr;
}

}  // namespace velmoria::cores
