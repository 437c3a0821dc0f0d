#pragma once
// Cover art: the addresses a game's cover may be downloaded from, and the cache that finds
// covers on disk, downloads the missing ones and keeps them as textures. No SDL, GL or ImGui
// here: textures go through CoverToolkit, requests through CoverFetcher.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/channel.hpp"
#include "common/task.hpp"
#include "platform/http.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::artwork {

namespace fs = std::filesystem;
using rom_manager::RomEntry;

// ---- Title candidates and sources -------------------------------------------------------

// Origins (scheme and host, no trailing "/") of the two cover sources.
inline constexpr std::string_view THUMBNAIL_SERVER_BASE = "https://thumbnails.libretro.com";
inline constexpr std::string_view THUMBNAIL_REPOS_BASE = "https://raw.githubusercontent.com";

// Lower case; the order decides which suffix goes first.
extern const std::array<std::string_view, 44> THUMBNAIL_SYSTEM_WORDS;

struct RegionTagVariant {
    std::string_view pattern;  // matched case-sensitively
    std::string_view replacement;
};
extern const std::array<RegionTagVariant, 10> REGION_TAG_VARIANTS;
extern const std::array<std::string_view, 5> FALLBACK_REGION_TAGS;

// The cover database of the game's system (an extension may pick another); none for Unknown.
std::optional<std::string> thumbnail_system_name(const RomEntry& game);
// The title forms to try, in order, without duplicates; empty for a blank title.
std::vector<std::string> thumbnail_title_candidates(std::string_view title);
// Appends the trimmed text with the characters file names cannot hold made "_", unless it
// is empty or already listed.
void thumbnail_safe_name(std::vector<std::string>& candidates, std::string_view text);
// The text with region codes spelt out, one entry per matching table pair.
std::vector<std::string> region_variants(std::string_view text);
// `tag` is already lower case.
bool is_noise_tag(std::string_view tag);
// One URL path segment: unreserved ASCII stays, every other byte becomes %XX.
std::string percent_encode(std::string_view text);

struct CoverUrl {
    std::string url;
    std::string source_id;
    bool operator==(const CoverUrl&) const = default;
};

class CoverSource {
public:
    virtual ~CoverSource() = default;
    // Names the source's folder in the download cache.
    virtual std::string_view id() const = 0;
    // One address per title candidate, in candidate order.
    virtual std::vector<CoverUrl> urls(const RomEntry& game) const = 0;
};

std::string_view libretro_source_id();  // "libretro"
std::string_view github_source_id();    // "libretro-github"

// `base` replaces the source's origin (tests serve covers from 127.0.0.1).
std::vector<CoverUrl> libretro_cover_urls(const RomEntry& game, std::string_view base = THUMBNAIL_SERVER_BASE);
std::vector<CoverUrl> github_cover_urls(const RomEntry& game, std::string_view base = THUMBNAIL_REPOS_BASE);

class LibretroCoverSource final : public CoverSource {
public:
    explicit LibretroCoverSource(std::string base = std::string(THUMBNAIL_SERVER_BASE)) : base_(std::move(base)) {}
    std::string_view id() const override { return libretro_source_id(); }
    std::vector<CoverUrl> urls(const RomEntry& game) const override { return libretro_cover_urls(game, base_); }

private:
    std::string base_;
};

class GithubCoverSource final : public CoverSource {
public:
    explicit GithubCoverSource(std::string base = std::string(THUMBNAIL_REPOS_BASE)) : base_(std::move(base)) {}
    std::string_view id() const override { return github_source_id(); }
    std::vector<CoverUrl> urls(const RomEntry& game) const override { return github_cover_urls(game, base_); }

private:
    std::string base_;
};

// ---- Decoding ----------------------------------------------------------------------------

// Straight 8-bit RGBA, rows top first.
struct CoverImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Cover files and downloads larger than this are not read.
inline constexpr size_t MAX_COVER_BYTES = size_t(32) << 20;
// Checked before decoding, so a small file cannot claim a huge image.
inline constexpr int MAX_COVER_SIDE = 8192;

// PNG or JPEG, recognised from the bytes; none for anything else or damaged data.
std::optional<CoverImage> decode_cover_rgba(std::string_view bytes);

// ---- Cache ---------------------------------------------------------------------------------

struct CoverTexture {
    uint32_t id = 0;
    int width = 0;
    int height = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const CoverTexture&) const = default;
};

// The toolkit side of the cache. Everything but request_repaint runs on the UI thread.
class CoverToolkit {
public:
    virtual ~CoverToolkit() = default;
    // An empty handle when no texture could be made.
    virtual CoverTexture create_texture(const std::string& name, const CoverImage& image) = 0;
    virtual void free_texture(CoverTexture texture) = 0;
    // The frame being built now.
    virtual uint64_t frame_number() const = 0;
    // Any thread: wakes the UI so that a card drains finished downloads.
    virtual void request_repaint() = 0;
};

using CoverBody = std::optional<std::string>;
// Called exactly once per fetch, on any thread: the body of a 2xx answer, or none.
using CoverCompletion = std::function<void(CoverBody body)>;

class CoverFetcher {
public:
    virtual ~CoverFetcher() = default;
    virtual void fetch(const std::string& url, CoverCompletion done) = 0;
};

// The body of a 2xx answer that arrived whole; none otherwise.
CoverBody http_body_if_ok(const platform::HttpResponse& response, std::string body);

// GET with "Accept: */*" and a 30-second limit, one task per request. The destructor
// stops what is in flight and joins; those completions get none.
class HttpCoverFetcher final : public CoverFetcher {
public:
    explicit HttpCoverFetcher(uint64_t max_bytes = MAX_COVER_BYTES) : max_bytes_(max_bytes) {}
    ~HttpCoverFetcher() override;
    HttpCoverFetcher(const HttpCoverFetcher&) = delete;
    HttpCoverFetcher& operator=(const HttpCoverFetcher&) = delete;
    void fetch(const std::string& url, CoverCompletion done) override;

private:
    void join_finished();

    uint64_t max_bytes_;
    std::mutex mutex_;
    std::list<Task<Unit>> jobs_;
};

struct CoverResult {
    std::string game_id;
    uint64_t job = 0;
    std::string source_id;
    CoverBody body;
    std::vector<CoverUrl> remaining;  // not tried yet
};

struct CoverLoaded {
    CoverTexture texture;
};
struct CoverPending {
    uint64_t job = 0;
};
struct CoverFailed {
    std::chrono::steady_clock::time_point at;
};
using CoverState = std::variant<CoverLoaded, CoverPending, CoverFailed>;

inline constexpr uint64_t MAX_PENDING_COVER_DOWNLOADS = 4;
inline constexpr std::chrono::seconds COVER_RETRY_AFTER{900};

struct CoverCacheConfig {
    std::string thumbnail_server_base = std::string(THUMBNAIL_SERVER_BASE);
    std::string thumbnail_repos_base = std::string(THUMBNAIL_REPOS_BASE);
    std::function<std::chrono::steady_clock::time_point()> clock;  // empty: the steady clock
};

// artwork_dir / source id / "{game id}.image"
fs::path cover_cache_path(const fs::path& artwork_dir, std::string_view source_id, std::string_view game_id);

// Covers by game id: files in "covers", beside the game, in "artwork-cache", then (opted
// in only) downloads. UI thread only; the fetcher's threads touch only the channel.
class CoverCache {
public:
    CoverCache(const fs::path& data_dir, std::shared_ptr<CoverToolkit> toolkit, std::unique_ptr<CoverFetcher> fetcher,
               CoverCacheConfig config = {});
    ~CoverCache();
    CoverCache(const CoverCache&) = delete;
    CoverCache& operator=(const CoverCache&) = delete;

    // Off until the caller passes the user's choice.
    void set_cover_opt_in(bool value);
    bool opt_in() const { return opt_in_; }
    // Drops the state, the texture and the downloaded files of a game.
    void forget_cover(const std::string& game_id);
    // Applies every finished download; cards call it before lookup_cover.
    void drain_cover_results();
    // The texture to draw, or none (the card draws its placeholder).
    std::optional<CoverTexture> lookup_cover(const RomEntry& game);
    void queue_cover_download(const std::string& game_id, uint64_t job, std::vector<CoverUrl> urls);

    const CoverState* cover_state(const std::string& game_id) const;
    uint64_t pending() const { return pending_; }
    // File-system checks made by lookups so far.
    uint64_t file_checks() const { return file_checks_; }
    const fs::path& covers_dir() const { return covers_dir_; }
    const fs::path& artwork_dir() const { return artwork_dir_; }

private:
    // What a lookup that stored no state found on disk (a file held back for a later frame, or
    // nothing while the downloads are full): the next frames use it instead of the disk.
    struct CoverProbe {
        fs::path game_path;
        std::string title;
        rom_manager::System system{};
        std::optional<fs::path> found;
        std::vector<CoverUrl> urls;
    };

    std::vector<CoverUrl> cover_urls(const RomEntry& game) const;
    std::optional<fs::path> find_cover_file(const RomEntry& game, const std::vector<CoverUrl>& urls);
    bool is_file(const fs::path& path);
    CoverProbe probe(const RomEntry& game);
    void apply_result(CoverResult result);
    void store(const std::string& game_id, CoverState state);
    std::optional<CoverTexture> make_texture(const std::string& game_id, const CoverImage& image);
    void lower_pending() { pending_ -= pending_ > 0 ? 1 : 0; }
    std::chrono::steady_clock::time_point now() const;

    std::shared_ptr<Sender<CoverResult>> result_sender_;
    Receiver<CoverResult> result_receiver_;
    fs::path covers_dir_;
    fs::path artwork_dir_;
    std::vector<std::unique_ptr<CoverSource>> sources_;
    std::shared_ptr<CoverToolkit> toolkit_;
    std::unordered_map<std::string, CoverState> cover_states_;
    std::unordered_map<std::string, CoverProbe> probes_;  // only games without a state
    uint64_t file_checks_ = 0;
    std::optional<uint64_t> last_disk_load_frame_;
    uint64_t pending_ = 0;
    uint64_t next_job_ = 1;
    bool opt_in_ = false;
    std::function<std::chrono::steady_clock::time_point()> clock_;
    std::unique_ptr<CoverFetcher> fetcher_;  // last: joined first, while the channel still stands
};

std::unique_ptr<CoverCache> new_cover_cache(const fs::path& data_dir, std::shared_ptr<CoverToolkit> toolkit,
                                            std::unique_ptr<CoverFetcher> fetcher, CoverCacheConfig config = {});

}  // namespace velmoria::artwork
