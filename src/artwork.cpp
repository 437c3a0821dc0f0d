/*
 * Turns a game's title and system into cover art addresses, and finds, downloads and keeps covers
 * as textures. A title is reduced step by step to candidate names, and each candidate becomes one
 * address per source. A lookup answers from the stored state first, then from files on disk, then
 * by starting a download if the user opted in. Downloads run on fetcher tasks that touch only the
 * result channel and the toolkit's repaint request; the UI thread drains that channel, decodes the
 * bytes, writes the cache file and stores the texture. Draining must therefore come before lookups
 * for a finished cover to show in the same frame.
 */
#include "artwork.hpp"

#include <algorithm>
#include <system_error>

#include <stb_image.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/title.hpp"
#include "updates/version.hpp"

namespace velmoria::artwork {

using rom_manager::trim_unicode_ws;

// A longer name stands before a shorter one that ends it: were "nintendo entertainment system"
// tried first, "X Super Nintendo Entertainment System" would be cut to "X Super". Entries must be
// lower case, because they are compared with lowered text.
const std::array<std::string_view, 44> THUMBNAIL_SYSTEM_WORDS = {
    "super nintendo entertainment system",
    "nintendo entertainment system",
    "mega drive - genesis",
    "mega drive",
    "genesis",
    "game boy advance",
    "game boy color",
    "game boy",
    "master system",
    "game gear",
    "nintendo 64",
    "gamecube",
    "game cube",
    "dreamcast",
    "playstation portable",
    "playstation",
    "neo geo",
    "pc engine",
    "turbografx",
    "atari 2600",
    "sega saturn",
    "saturn",
    "snes",
    "sfc",
    "nes",
    "n64",
    "gba",
    "gbc",
    "gb",
    "sms",
    "gg",
    "md",
    "gen",
    "ps1",
    "psx",
    "psp",
    "gc",
    "wii",
    "nds",
    "ds",
    "dc",
    "pce",
    "tg16",
    "a2600",
};

// The closing bracket is part of each pattern, so "(U)" does not match inside "(UE)". Both cases
// of the single letters are listed because the search is case-sensitive.
const std::array<RegionTagVariant, 10> REGION_TAG_VARIANTS = {{
    {"(U)", "(USA)"},
    {"(u)", "(USA)"},
    {"(E)", "(Europe)"},
    {"(e)", "(Europe)"},
    {"(J)", "(Japan)"},
    {"(j)", "(Japan)"},
    {"(W)", "(World)"},
    {"(w)", "(World)"},
    {"(UE)", "(USA, Europe)"},
    {"(EU)", "(USA, Europe)"},
}};

// Tried in this order after every other form of the title, so the order sets which region's cover
// wins when several exist.
const std::array<std::string_view, 5> FALLBACK_REGION_TAGS = {"(USA)", "(World)", "(Europe)", "(Japan)",
                                                              "(USA, Europe)"};

namespace {

constexpr std::string_view UNSAFE_NAME_CHARS = "&*/:<>?\\`|";

// Compared as prefixes of lowered tags, so "rev" covers "rev a" and "v1" covers "v1.1".
constexpr std::array<std::string_view, 9> NOISE_PREFIXES = {"rev",  "beta", "proto", "sample", "demo",
                                                            "v1",   "v2",   "disc",  "disk"};

// Whole tags only: single letters such as "e" would match nearly any text if they were searched
// for inside it.
constexpr std::array<std::string_view, 32> REGION_TAGS = {
    "e",      "j",      "u",      "w",       "ue",        "ju",         "eu",          "nl",
    "usa",    "eur",    "aus",    "asia",    "japan",     "world",      "korea",       "spain",
    "italy",  "china",  "europe", "brazil",  "france",    "taiwan",     "canada",      "mexico",
    "sweden", "germany", "australia", "japan, usa", "usa, japan", "usa, europe", "europe, usa", "scandinavia"};

// Looked for anywhere in a tag, which catches combinations the whole-tag table lacks, such as
// "usa, korea".
constexpr std::array<std::string_view, 4> REGION_WORDS = {"usa", "europe", "japan", "world"};

// Unicode white space off the end only.
std::string_view trim_end_unicode(std::string_view text) {
    // The trimmed view points into the same buffer, so the pointer difference below is the number
    // of leading white space bytes. For "  ab " it is 2, and 2 + 2 keeps "  ab".
    const std::string_view trimmed = trim_unicode_ws(text);
    // Leaves before the subtraction, which has a meaning only for a view into the given text.
    if (trimmed.empty()) return {};
    return text.substr(0, size_t(trimmed.data() - text.data()) + trimmed.size());
}

// Expects lowered text, as the tables hold lower case only.
bool is_region_tag(std::string_view lower) {
    if (std::find(REGION_TAGS.begin(), REGION_TAGS.end(), lower) != REGION_TAGS.end()) return true;
    return std::any_of(REGION_WORDS.begin(), REGION_WORDS.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string_view::npos; });
}

// Decides by the first letter in either case for b, f, h, o and t, so "b1", "Hack" and "T+Eng" go.
// The letters "a" and "p" count only alone and in lower case: "[a]" goes, "[a1]" stays.
bool is_dropped_flag_group(std::string_view content) {
    if (content.empty() || content == "a" || content == "p" || content == "t" || content == "!") return true;
    const char first = ascii_lower(content.substr(0, 1))[0];
    return first == 'b' || first == 'f' || first == 'h' || first == 'o' || first == 't';
}

// Trailing "[...]" flag groups of dumps ("[!]", "[b1]", "[T+Eng]").
std::string strip_flag_groups(std::string_view base) {
    // Views into the caller's text are narrowed here; a string is made only at the end.
    std::string_view text = base;
    for (;;) {
        const std::string_view s = trim_end_unicode(text);
        if (s.empty()) break;
        const size_t p = s.rfind('[');
        // A group at position 0 is the whole title and stays, so stripping cannot leave an empty
        // name. The test for the last character also guarantees that the slice below has a valid
        // length.
        if (p == std::string_view::npos || p == 0 || s.back() != ']') break;
        const std::string_view content = trim_unicode_ws(s.substr(p + 1, s.size() - p - 2));
        // The first group that is kept ends the loop, so flags in front of it stay too.
        if (!is_dropped_flag_group(content)) break;
        text = trim_end_unicode(s.substr(0, p));
    }
    return std::string(trim_unicode_ws(text));
}

// The length of the first system-word suffix form `lower` ends with, or 0.
size_t system_suffix_length(std::string_view lower) {
    for (std::string_view word : THUMBNAIL_SYSTEM_WORDS) {
        const std::string w(word);
        // Each form needs a separator before the word: a title that is just "Genesis" is not cut,
        // and "Bones" does not lose its "nes".
        for (const std::string& form : {" " + w, " - " + w, "_" + w, " (" + w + ")", " [" + w + "]"})
            if (lower.ends_with(form)) return form.size();
    }
    return 0;
}

// Repeats until no form matches; each round removes at least a separator and a word, so it ends.
// "Sonic - SNES" matches " snes" first, which cuts 5 bytes and leaves "Sonic -"; the hyphen loop
// then gives "Sonic".
std::string strip_system_suffixes(std::string_view start) {
    std::string text(trim_unicode_ws(start));
    for (;;) {
        // Lowering ASCII letters keeps the byte count, so a length measured on the lowered copy is
        // right for the original text.
        const size_t cut = system_suffix_length(ascii_lower(text));
        if (cut == 0) break;
        std::string_view rest = trim_end_unicode(std::string_view(text).substr(0, text.size() - cut));
        while (!rest.empty() && rest.back() == '-') rest.remove_suffix(1);
        text = std::string(trim_unicode_ws(rest));
    }
    return text;
}

// Removes trailing "(...)" groups of noise (and, when asked, region) tags; whether any went.
bool strip_paren_groups(std::string& text, size_t max_content, bool with_regions) {
    bool removed = false;
    // This view looks into the caller's string, which must stay unchanged until the loop is over.
    std::string_view t = text;
    for (;;) {
        if (t.empty()) break;
        const size_t p = t.rfind('(');
        if (p == std::string_view::npos || p == 0 || t.back() != ')') break;
        const std::string_view content = trim_unicode_ws(t.substr(p + 1, t.size() - p - 2));
        // The limit counts bytes of the trimmed content. An empty or longer group ends the
        // stripping, even with removable groups before it.
        if (content.empty() || content.size() > max_content) break;
        const std::string lower = ascii_lower(content);
        // Works from the end inwards and stops at the first foreign tag. Without regions "Game
        // (USA) (Beta)" becomes "Game (USA)", while "Game (Beta) (USA)" stays whole; with regions
        // both become "Game".
        if (!is_noise_tag(lower) && !(with_regions && is_region_tag(lower))) break;
        t = trim_end_unicode(t.substr(0, p));
        removed = true;
    }
    // The copy is complete before the assignment overwrites the buffer that the view refers to.
    text = std::string(t);
    return removed;
}

void offer_all(std::vector<std::string>& candidates, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) thumbnail_safe_name(candidates, t);
}

}  // namespace

// The extension is lowered before it helps to choose the database. One that is not valid UTF-8
// counts as no extension.
std::optional<std::string> thumbnail_system_name(const RomEntry& game) {
    if (!rom_manager::system_info(game.system)) return std::nullopt;
    std::string ext = rom_manager::file_extension_bytes(game.path).value_or("");
    if (!rom_manager::is_valid_utf8(ext)) ext.clear();
    return std::string(rom_manager::system_db_name(game.system, ascii_lower(ext)));
}

// Duplicates are checked after the replacement, so "A:B" and "A/B" both become "A_B" and only the
// first is listed. An earlier offer keeps its place, which keeps the more exact names first.
void thumbnail_safe_name(std::vector<std::string>& candidates, std::string_view text) {
    std::string name(trim_unicode_ws(text));
    if (name.empty()) return;
    for (char& c : name)
        if (UNSAFE_NAME_CHARS.find(c) != std::string_view::npos) c = '_';
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end())
        candidates.push_back(std::move(name));
}

// Each pair is applied to the original text, not to the result of another pair. "Game (U) (E)"
// gives "Game (USA) (E)" and "Game (U) (Europe)", but no form with both replaced.
std::vector<std::string> region_variants(std::string_view text) {
    std::vector<std::string> out;
    for (const RegionTagVariant& v : REGION_TAG_VARIANTS) {
        if (text.find(v.pattern) == std::string_view::npos) continue;
        std::string replaced;
        size_t from = 0;
        for (size_t at; (at = text.find(v.pattern, from)) != std::string_view::npos; from = at + v.pattern.size())
            replaced.append(text.substr(from, at - from)).append(v.replacement);
        // The rest after the last match; without it everything behind the final tag would be lost.
        replaced.append(text.substr(from));
        out.push_back(std::move(replaced));
    }
    return out;
}

bool is_noise_tag(std::string_view tag) {
    if (tag == "unl") return true;
    return std::any_of(NOISE_PREFIXES.begin(), NOISE_PREFIXES.end(),
                       [&](std::string_view p) { return tag.starts_with(p); });
}

// Goes from the exact title to ever looser forms, each step working on the result of an earlier
// one. "Sonic (U) [!]" gives, in order, itself, "Sonic (U)", "Sonic (USA)", "Sonic", then "Sonic"
// with (World), (Europe), (Japan) and (USA, Europe); the second "Sonic (USA)" is dropped as a
// duplicate.
std::vector<std::string> thumbnail_title_candidates(std::string_view title) {
    std::vector<std::string> candidates;
    const std::string base(trim_unicode_ws(title));
    if (base.empty()) return candidates;
    thumbnail_safe_name(candidates, base);

    const std::string no_flags = strip_flag_groups(base);
    if (no_flags != base) thumbnail_safe_name(candidates, no_flags);

    const std::string no_system = strip_system_suffixes(no_flags);
    if (no_system != no_flags) thumbnail_safe_name(candidates, no_system);
    offer_all(candidates, region_variants(no_system));

    // Noise groups of any length ("(Prototype 1998-05-04 ...)").
    std::string no_noise(trim_unicode_ws(no_system));
    // Region tags stay in this pass, so a cover of the right region is tried before the forms
    // without one.
    if (strip_paren_groups(no_noise, std::string::npos, false)) {
        thumbnail_safe_name(candidates, no_noise);
        offer_all(candidates, region_variants(no_noise));
    }

    // Short noise and region groups together.
    std::string no_region(trim_unicode_ws(no_system));
    // Starts again from the title without its system suffix, since a region tag at the end blocks
    // the noise pass above.
    strip_paren_groups(no_region, 24, true);
    if (no_region != no_system) thumbnail_safe_name(candidates, no_region);

    for (std::string_view tag : FALLBACK_REGION_TAGS) thumbnail_safe_name(candidates, no_region + " " + std::string(tag));
    return candidates;
}

// Works on bytes, so text outside ASCII is encoded byte by byte: a space becomes "%20" and a UTF-8
// "é" becomes "%C3%A9". A "/" is encoded as well, so this takes single segments and not whole
// paths.
std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // The worst case, in which every byte turns into three.
    out.reserve(text.size() * 3);
    // Unsigned, because a negative char would give a negative index into HEX for bytes from 0x80
    // up.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

std::string_view libretro_source_id() { return "libretro"; }
std::string_view github_source_id() { return "libretro-github"; }

namespace {

// The prefix must already be encoded and end in "/"; only the candidate name is encoded here.
std::vector<CoverUrl> cover_urls(const RomEntry& game, std::string_view prefix, std::string_view source_id) {
    std::vector<CoverUrl> out;
    for (const std::string& c : thumbnail_title_candidates(game.title))
        out.push_back(CoverUrl{std::string(prefix) + percent_encode(c) + ".png", std::string(source_id)});
    return out;
}

}  // namespace

std::vector<CoverUrl> libretro_cover_urls(const RomEntry& game, std::string_view base) {
    const std::optional<std::string> name = thumbnail_system_name(game);
    if (!name) return {};
    const std::string prefix = std::string(base) + "/" + percent_encode(*name) + "/Named_Boxarts/";
    return cover_urls(game, prefix, libretro_source_id());
}

std::vector<CoverUrl> github_cover_urls(const RomEntry& game, std::string_view base) {
    const std::optional<std::string> name = thumbnail_system_name(game);
    if (!name) return {};
    std::string repo = *name;
    // The repository names have underscores where the database name has spaces: "A - B" becomes
    // "A_-_B", which the encoding leaves as it is.
    std::replace(repo.begin(), repo.end(), ' ', '_');
    const std::string prefix =
        std::string(base) + "/libretro-thumbnails/" + percent_encode(repo) + "/master/Named_Boxarts/";
    return cover_urls(game, prefix, github_source_id());
}

// ---- Decoding ----------------------------------------------------------------------------

namespace {

// Checks the leading signature bytes, so file names and content types play no part, and other
// formats the decoder may know are turned away.
bool is_png_or_jpeg(std::string_view b) {
    static constexpr std::string_view PNG = "\x89PNG\r\n\x1a\n";
    return b.starts_with(PNG) || b.starts_with("\xff\xd8\xff");
}

}  // namespace

std::optional<CoverImage> decode_cover_rgba(std::string_view bytes) {
    // The size limit of 32 MiB also makes the narrowing to int below lossless.
    if (bytes.size() > MAX_COVER_BYTES || !is_png_or_jpeg(bytes)) return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = int(bytes.size());
    int w = 0, h = 0, comp = 0;
    // Reads the dimensions from the header without decoding pixels, so an image with a side over
    // 8192 is refused before its pixels take memory.
    if (!stbi_info_from_memory(data, size, &w, &h, &comp) || w <= 0 || h <= 0 || w > MAX_COVER_SIDE ||
        h > MAX_COVER_SIDE)
        return std::nullopt;
    // The 4 asks for four channels whatever the file holds; comp still reports the file's own
    // count and is not used further.
    stbi_uc* px = stbi_load_from_memory(data, size, &w, &h, &comp, 4);
    if (!px) return std::nullopt;
    CoverImage image;
    image.width = w;
    image.height = h;
    // Widened before multiplying; the largest image allowed takes 8192 × 8192 × 4 bytes, which is
    // 256 MiB. The pixels are copied because the decoder's buffer must go back through
    // stbi_image_free.
    image.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    return image;
}

// ---- Fetcher -------------------------------------------------------------------------------

CoverBody http_body_if_ok(const platform::HttpResponse& response, std::string body) {
    // The transfer and the status are judged separately: a transfer that failed gives none even if
    // a 2xx status had already come in.
    if (!response.ok() || response.status < 200 || response.status > 299) return std::nullopt;
    return body;
}

// The tasks never take this mutex, so holding it while they are joined cannot block them. Stopping
// them one at a time would make each join wait for a transfer that was not yet told to end.
HttpCoverFetcher::~HttpCoverFetcher() {
    std::lock_guard lock(mutex_);
    // Every transfer is told to stop before the first join waits.
    for (Task<Unit>& job : jobs_) job.request_stop();
    jobs_.clear();
}

// Called at the start of each fetch, which keeps the list from growing with every cover
// downloaded.
void HttpCoverFetcher::join_finished() {
    std::lock_guard lock(mutex_);
    std::erase_if(jobs_, [](const Task<Unit>& job) { return job.finished(); });
}

void HttpCoverFetcher::fetch(const std::string& url, CoverCompletion done) {
    join_finished();
    // The task captures copies and not the fetcher itself. The completion is copied rather than
    // moved, because it is still needed below if no task could be started.
    auto started = Task<Unit>::start("velmoria-cover", [url, done, max_bytes = max_bytes_](std::stop_token stop) {
        CoverBody body;
        try {
            std::string data;
            platform::HttpRequest request;
            request.url = url;
            request.user_agent = updates::user_agent();
            request.timeout = std::chrono::seconds(30);
            request.max_bytes = max_bytes;
            request.cancel = std::move(stop);
            request.headers = {"Accept: */*"};
            // Runs inside http_request, while the string it appends to is still alive; returning
            // true lets the transfer go on.
            request.on_body = [&data](const char* p, size_t n) {
                data.append(p, n);
                return true;
            };
            const platform::HttpResponse response = platform::http_request(request);
            body = http_body_if_ok(response, std::move(data));
        } catch (...) {
            // A failure part of the way counts as no answer.
            body.reset();
        }
        // Outside the first try block, so an exception from the completion cannot lead to a second
        // call of it.
        try {
            done(std::move(body));
        } catch (...) {
        }
        return Unit{};
    });
    if (!started) {
        // Here the completion runs on the caller's thread before fetch returns, so it must cope
        // with being called that early.
        done(std::nullopt);
        return;
    }
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(started.value()));
}

// ---- Cache ---------------------------------------------------------------------------------

namespace {

auto covers_log() { return logger("velmoria::ui::covers"); }

constexpr std::array<std::string_view, 3> COVER_EXTENSIONS = {"png", "jpg", "jpeg"};

std::string texture_name(const std::string& game_id) { return "cover:" + game_id; }

// The file name up to its last dot; the whole name without a dot or with only a leading one.
std::optional<std::string> file_stem_text(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty()) return std::nullopt;
    const size_t dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    // A name that is not valid UTF-8 gives none, and find_cover_file then skips both folders for
    // that game.
    if (!rom_manager::is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

std::optional<CoverImage> read_cover_file(const fs::path& path) {
    // Reads one byte past the limit, so a file that is too large arrives with a size the decoder
    // refuses, instead of as a cut-off image that seems to fit.
    IoResult<std::string> bytes = rom_manager::read_file_prefix(path, MAX_COVER_BYTES + 1);
    if (!bytes.ok()) return std::nullopt;
    return decode_cover_rgba(*bytes);
}

// Creates the folder and replaces the file; the error text on failure.
std::optional<std::string> store_cover_file(const fs::path& path, std::string_view body) {
    if (!path.has_parent_path()) return std::string("artwork cache path has no parent");
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec.message();
    IoStatus written = write_atomic(path, body);
    if (!written.ok()) return written.error().message;
    return std::nullopt;
}

}  // namespace

// One extension serves both formats, because the decoder goes by the bytes. Each source has one
// file per game, whichever candidate was found.
fs::path cover_cache_path(const fs::path& artwork_dir, std::string_view source_id, std::string_view game_id) {
    return artwork_dir / fs::path(std::string(source_id)) / fs::path(std::string(game_id) + ".image");
}

CoverCache::CoverCache(const fs::path& data_dir, std::shared_ptr<CoverToolkit> toolkit,
                       std::unique_ptr<CoverFetcher> fetcher, CoverCacheConfig config)
    : covers_dir_(data_dir / "covers"),
      artwork_dir_(data_dir / "artwork-cache"),
      toolkit_(std::move(toolkit)),
      clock_(std::move(config.clock)),
      fetcher_(std::move(fetcher)) {
    auto [tx, rx] = make_channel<CoverResult>();
    // Shared, because every completion holds the sender in a std::function, which must be
    // copyable.
    result_sender_ = std::make_shared<Sender<CoverResult>>(std::move(tx));
    result_receiver_ = std::move(rx);
    // The order of the sources is the order of the addresses: all candidates of the first are
    // tried before the second.
    sources_.push_back(std::make_unique<LibretroCoverSource>(std::move(config.thumbnail_server_base)));
    sources_.push_back(std::make_unique<GithubCoverSource>(std::move(config.thumbnail_repos_base)));
}

// Frees the textures while the toolkit is still held; the members go afterwards, starting with the
// fetcher.
CoverCache::~CoverCache() {
    for (auto& [id, state] : cover_states_)
        if (auto* loaded = std::get_if<CoverLoaded>(&state)) toolkit_->free_texture(loaded->texture);
}

std::unique_ptr<CoverCache> new_cover_cache(const fs::path& data_dir, std::shared_ptr<CoverToolkit> toolkit,
                                            std::unique_ptr<CoverFetcher> fetcher, CoverCacheConfig config) {
    return std::make_unique<CoverCache>(data_dir, std::move(toolkit), std::move(fetcher), std::move(config));
}

std::chrono::steady_clock::time_point CoverCache::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

const CoverState* CoverCache::cover_state(const std::string& game_id) const {
    auto it = cover_states_.find(game_id);
    return it == cover_states_.end() ? nullptr : &it->second;
}

// The single place where a state is set. It drops the kept probe and frees a texture that is being
// replaced, but leaves the pending count to the caller.
void CoverCache::store(const std::string& game_id, CoverState state) {
    probes_.erase(game_id);
    auto it = cover_states_.find(game_id);
    if (it == cover_states_.end()) {
        cover_states_.emplace(game_id, std::move(state));
        return;
    }
    if (auto* loaded = std::get_if<CoverLoaded>(&it->second)) toolkit_->free_texture(loaded->texture);
    it->second = std::move(state);
}

// A texture that could not be made is stored as a failure, so the same image is not decoded again
// on every frame.
std::optional<CoverTexture> CoverCache::make_texture(const std::string& game_id, const CoverImage& image) {
    const CoverTexture texture = toolkit_->create_texture(texture_name(game_id), image);
    if (!texture) {
        store(game_id, CoverFailed{now()});
        return std::nullopt;
    }
    store(game_id, CoverLoaded{texture});
    return texture;
}

// Loaded covers stay on screen in both directions. Failures are forgotten, so turning downloads on
// takes effect without waiting for the retry time.
void CoverCache::set_cover_opt_in(bool value) {
    if (value == opt_in_) return;
    opt_in_ = value;
    std::erase_if(cover_states_, [](const auto& kv) { return !std::holds_alternative<CoverLoaded>(kv.second); });
    probes_.clear();
    // Transfers in progress are not stopped, but their states are gone, so apply_result drops what
    // they bring. Job numbers run on: if job 3 was dropped and the game is asked for again as job
    // 4, a late answer to 3 does not match.
    pending_ = 0;
    last_disk_load_frame_.reset();
}

void CoverCache::forget_cover(const std::string& game_id) {
    if (auto it = cover_states_.find(game_id); it != cover_states_.end()) {
        // The late answer will find no state and cannot lower the count itself, so the slot is
        // given back here.
        if (std::holds_alternative<CoverPending>(it->second)) lower_pending();
        if (auto* loaded = std::get_if<CoverLoaded>(&it->second)) toolkit_->free_texture(loaded->texture);
        cover_states_.erase(it);
    }
    probes_.erase(game_id);
    // The id becomes part of a path to delete, so only a valid one gets that far. Covers the user
    // placed in "covers" or beside the game are not touched.
    if (rom_manager::is_valid_game_id(game_id)) {
        for (const auto& source : sources_) {
            const fs::path path = cover_cache_path(artwork_dir_, source->id(), game_id);
            std::error_code ec;
            fs::remove(path, ec);
            if (ec && ec != std::errc::no_such_file_or_directory)
                covers_log()->warn("failed to clear artwork cache {}: {}", path_text(path), ec.message());
        }
    }
    // Lets the next lookup load from disk even within the current frame.
    last_disk_load_frame_.reset();
}

std::vector<CoverUrl> CoverCache::cover_urls(const RomEntry& game) const {
    // The id names the downloaded file; one that is no plain id gets no download.
    if (!rom_manager::is_valid_game_id(game.id)) return {};
    std::vector<CoverUrl> urls;
    for (const auto& source : sources_) {
        std::vector<CoverUrl> more = source->urls(game);
        urls.insert(urls.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return urls;
}

bool CoverCache::is_file(const fs::path& path) {
    ++file_checks_;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Takes the first hit by folder, then extension, then name: "covers/Game.png", "covers/cover.png",
// "covers/Game.jpg" and so on, then the game's own folder. That is at most 12 checks, plus one per
// source for cached downloads. Cached files are found with downloads turned off too.
std::optional<fs::path> CoverCache::find_cover_file(const RomEntry& game, const std::vector<CoverUrl>& urls) {
    if (const std::optional<std::string> stem = file_stem_text(game.path)) {
        std::vector<fs::path> folders = {covers_dir_};
        if (game.path.has_parent_path()) folders.push_back(game.path.parent_path());
        for (const fs::path& folder : folders) {
            for (std::string_view ext : COVER_EXTENSIONS) {
                for (const std::string& name : {*stem + "." + std::string(ext), "cover." + std::string(ext)}) {
                    const fs::path candidate = folder / fs::path(name);
                    if (is_file(candidate)) return candidate;
                }
            }
        }
    }
    // Every address of a source names the same cached file: one check per source.
    std::vector<std::string_view> checked;
    for (const CoverUrl& url : urls) {
        if (std::find(checked.begin(), checked.end(), url.source_id) != checked.end()) continue;
        checked.push_back(url.source_id);
        const fs::path candidate = cover_cache_path(artwork_dir_, url.source_id, game.id);
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Takes the kept probe out of the map, so the caller must put it back if the game still has to
// wait. A hit saves the address building and all file checks.
CoverCache::CoverProbe CoverCache::probe(const RomEntry& game) {
    auto it = probes_.find(game.id);
    // An edited game is looked up afresh.
    if (it != probes_.end() && it->second.game_path == game.path && it->second.title == game.title &&
        it->second.system == game.system) {
        CoverProbe kept = std::move(it->second);
        probes_.erase(it);
        return kept;
    }
    CoverProbe fresh{game.path, game.title, game.system, std::nullopt, cover_urls(game)};
    fresh.found = find_cover_file(game, fresh.urls);
    return fresh;
}

// Returns a texture or stores a state, except where a probe is kept for a later frame. It is meant
// to be called for each card on every frame, so the common answers come first and touch no disk.
std::optional<CoverTexture> CoverCache::lookup_cover(const RomEntry& game) {
    if (auto it = cover_states_.find(game.id); it != cover_states_.end()) {
        if (auto* loaded = std::get_if<CoverLoaded>(&it->second)) return loaded->texture;
        if (std::holds_alternative<CoverPending>(it->second)) return std::nullopt;
        const auto at = std::get<CoverFailed>(it->second).at;
        const auto t = now();
        // A failure holds for 900 seconds; from exactly 900 on the lookup runs again. A clock that
        // reads earlier than the failure counts as not yet due.
        if (t < at || t - at < COVER_RETRY_AFTER) return std::nullopt;
    }

    CoverProbe p = probe(game);
    if (p.found) {
        const uint64_t frame = toolkit_->frame_number();
        // At most one cover file is read and decoded per frame, so a page full of cards fills over
        // several frames instead of stalling one.
        if (last_disk_load_frame_ == frame) {
            probes_.insert_or_assign(game.id, std::move(p));
            return std::nullopt;
        }
        // Set before the read, so a damaged file uses up the frame's turn as well.
        last_disk_load_frame_ = frame;
        if (const std::optional<CoverImage> image = read_cover_file(*p.found)) return make_texture(game.id, *image);
        // An unreadable or damaged file is replaced by a download, whatever the limit.
    } else if (opt_in_ && !p.urls.empty() && pending_ >= MAX_PENDING_COVER_DOWNLOADS) {
        // With four downloads under way no state is stored; the game asks again next frame from
        // the kept probe and starts once a slot is free.
        probes_.insert_or_assign(game.id, std::move(p));
        return std::nullopt;
    }

    std::vector<CoverUrl> urls = std::move(p.urls);
    if (!urls.empty() && opt_in_) {
        const uint64_t job = next_job_;
        // Wraps to 1 and skips 0, the default job of an unset CoverPending.
        next_job_ = next_job_ == UINT64_MAX ? 1 : next_job_ + 1;
        ++pending_;
        store(game.id, CoverPending{job});
        queue_cover_download(game.id, job, std::move(urls));
        return std::nullopt;
    }
    // Nothing on disk and no download possible: the failure keeps the disk checks from running
    // every frame.
    store(game.id, CoverFailed{now()});
    return std::nullopt;
}

// Requests only the first address and sends the others along with the result, so a game has one
// request in flight at a time. The count and the pending state belong to the caller.
void CoverCache::queue_cover_download(const std::string& game_id, uint64_t job, std::vector<CoverUrl> urls) {
    if (!opt_in_ || urls.empty()) return;
    CoverUrl first = std::move(urls.front());
    urls.erase(urls.begin());
    // Captures no cache pointer, because it may run on a fetcher thread while the cache is being
    // destroyed. The source id is copied, since the address is still read below.
    CoverCompletion done = [sender = result_sender_, toolkit = toolkit_, game_id, source_id = first.source_id,
                            rest = std::move(urls), job](CoverBody body) {
        // A receiver that is gone drops the result inside send.
        sender->send(CoverResult{game_id, job, source_id, std::move(body), rest});
        // After the send, so the frame this wakes finds the result in the channel.
        toolkit->request_repaint();
    };
    fetcher_->fetch(first.url, std::move(done));
}

// Never waits: it stops as soon as the channel has no value ready.
void CoverCache::drain_cover_results() {
    for (;;) {
        Received<CoverResult> got = result_receiver_.try_recv();
        if (got.status != RecvStatus::Value) break;
        apply_result(std::move(*got.value));
    }
}

// Either ends the download or passes it on to the next address. A game with 8 candidates and 2
// sources may go through 16 requests under one job number and one pending slot.
void CoverCache::apply_result(CoverResult result) {
    const CoverState* state = cover_state(result.game_id);
    const auto* pending = state ? std::get_if<CoverPending>(state) : nullptr;
    if (!pending || pending->job != result.job) return;  // stale

    if (result.body) {
        // A body that does not decode, such as an HTML page sent with status 200, counts like a
        // missing cover and leads to the next address.
        if (const std::optional<CoverImage> image = decode_cover_rgba(*result.body)) {
            const fs::path path = cover_cache_path(artwork_dir_, result.source_id, result.game_id);
            // Stores the bytes as received. A failed write costs only a new download later, so the
            // cover is still shown.
            if (const std::optional<std::string> error = store_cover_file(path, *result.body))
                covers_log()->warn("failed to cache artwork {}: {}", path_text(path), *error);
            make_texture(result.game_id, *image);
            // Lowered whether or not the texture could be made, as the download has ended in both
            // cases.
            lower_pending();
            return;
        }
    }
    if (!result.remaining.empty()) {
        // Keeps the job number, so the state stored at the start still matches the next answer.
        queue_cover_download(result.game_id, result.job, std::move(result.remaining));
        return;
    }
    store(result.game_id, CoverFailed{now()});
    lower_pending();
}

}  // namespace velmoria::artwork
