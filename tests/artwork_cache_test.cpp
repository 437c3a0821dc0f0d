// The cover cache without a display: textures and requests go through fakes, real
// downloads through the local test server.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "artwork.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::artwork {
namespace {

using rom_manager::System;
using test_support::HttpTestServer;
using test_support::TempDir;
using test_support::write_file;
using Clock = std::chrono::steady_clock;

// The stb writers may hand over their output in several pieces, so each piece is appended. The
// context pointer must be the std::string that collects the file.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// A PNG whose width tells the tests which file it was.
std::string png(int width, int height = 1) {
    // The cast comes first so that the whole product is computed in size_t. Four bytes make a
    // pixel, which matches the component count and the row stride of width * 4 passed below.
    std::vector<unsigned char> px(size_t(width) * height * 4, 200);
    std::string out;
    stbi_write_png_to_func(append_bytes, &out, width, height, 4, px.data(), width * 4);
    return out;
}

// Three channels, one row, quality 90. JPEG coding may alter the pixel values but not the width,
// so tests can identify a file by its width in either format.
std::string jpeg(int width) {
    std::vector<unsigned char> px(size_t(width) * 3, 90);
    std::string out;
    stbi_write_jpg_to_func(append_bytes, &out, width, 1, 3, px.data(), 90);
    return out;
}

// Stands in for the user interface and records what the cache asks of it. Only the repaint counter
// is guarded by the mutex, because a real download may ask for a repaint from another thread. The
// other fields have no lock and belong to the test's own thread.
class FakeToolkit final : public CoverToolkit {
public:
    CoverTexture create_texture(const std::string& name, const CoverImage& image) override {
        names.push_back(name);
        // The name is already recorded here, so a refused attempt still shows up in names. It uses
        // up no id; granted textures are numbered from 1.
        if (refuse) return {};
        return CoverTexture{++next_id, image.width, image.height};
    }
    void free_texture(CoverTexture texture) override { freed.push_back(texture.id); }
    uint64_t frame_number() const override { return frame; }
    void request_repaint() override {
        std::lock_guard lock(mutex);
        ++repaints;
        changed.notify_all();
    }
    // Waits for the n-th repaint request (each finished download makes one).
    void wait_repaints(int n) {
        // The counter is a running total that is never reset, so n counts from the creation of the
        // toolkit and not from this call. If the total is already reached, the wait returns at
        // once. There is no timeout: a repaint that never comes blocks the test.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return repaints >= n; });
    }

    uint64_t frame = 1;
    bool refuse = false;
    uint32_t next_id = 0;
    std::vector<std::string> names;
    std::vector<uint32_t> freed;
    std::mutex mutex;
    std::condition_variable changed;
    int repaints = 0;
};

// Keeps every request; the test answers them.
class FakeFetcher final : public CoverFetcher {
public:
    // One request that has not been answered yet. The completion is kept here, so a test can
    // answer late, in any order, or after the cache has lost interest in the game.
    struct Call {
        std::string url;
        CoverCompletion done;
    };
    // Only a reference is stored, so the vector must outlive the fetcher and the cache that owns
    // it. Tests that pass their own vector therefore declare it before the Fixture.
    explicit FakeFetcher(std::vector<Call>& calls) : calls_(calls) {}
    void fetch(const std::string& url, CoverCompletion done) override { calls_.push_back({url, std::move(done)}); }

private:
    std::vector<Call>& calls_;
};

// Member order matters: cache is declared last and destroyed first, while the clock, the request
// list, the toolkit and the folder still exist. The clock callback captures this, so a Fixture
// must stay where it was built.
struct Fixture {
    TempDir dir{"velmoria-covers"};
    std::shared_ptr<FakeToolkit> toolkit = std::make_shared<FakeToolkit>();
    std::vector<FakeFetcher::Call> calls;
    // Time stands still until a test adds to this value, so retry delays are tested without
    // sleeping.
    Clock::time_point clock_now = Clock::time_point{} + std::chrono::hours(1);
    std::unique_ptr<CoverCache> cache;

    // The reference to calls is taken before that member is constructed. This works because
    // FakeFetcher merely stores it and first uses the vector in fetch, after the fixture is
    // complete.
    Fixture() : Fixture(std::make_unique<FakeFetcher>(calls)) {}
    explicit Fixture(std::unique_ptr<CoverFetcher> fetcher, CoverCacheConfig config = {}) {
        // Replaces any clock in the config passed in, so every fixture runs on clock_now.
        config.clock = [this] { return clock_now; };
        cache = new_cover_cache(dir.path(), toolkit, std::move(fetcher), std::move(config));
    }
    fs::path data() const { return dir.path(); }
    // Each id gets its own folder, so a cover beside one game is not also beside another. The file
    // ends in .nes whatever the system is.
    RomEntry game(std::string id = "g1", std::string title = "Mario", System system = System::Nes) const {
        RomEntry e;
        e.id = std::move(id);
        e.title = std::move(title);
        e.system = system;
        e.path = dir / "roms" / e.id / (e.title + ".nes");
        return e;
    }
    // Next frame, drain, look up: what a card does.
    std::optional<CoverTexture> frame_lookup(const RomEntry& g) {
        // The order counts: the new frame number allows another file read, and draining before the
        // lookup lets a download that has just finished show in the same frame.
        ++toolkit->frame;
        cache->drain_cover_results();
        return cache->lookup_cover(g);
    }
};

// Also false for a null pointer, which is what cover_state returns for a game without a state.
template <typename T>
bool holds(const CoverState* s) {
    return s && std::holds_alternative<T>(*s);
}

TEST(CoverLookup, CoversFolderFirstThenBesideTheGameInExtensionOrder) {
    // This is the expected priority within one folder: png before jpg before jpeg, and for each
    // extension the game's title before the general name "cover".
    const std::vector<std::string> names = {"Mario.png", "cover.png", "Mario.jpg", "cover.jpg", "Mario.jpeg", "cover.jpeg"};
    // Candidate k exists with all later ones; the k-th is the one used.
    for (size_t k = 0; k < 2 * names.size(); ++k) {
        // A new cache for each k, since a loaded cover would otherwise be kept from the round
        // before.
        Fixture f;
        f.cache->set_cover_opt_in(false);
        const RomEntry g = f.game();
        for (size_t i = k; i < 2 * names.size(); ++i) {
            const fs::path folder = i < names.size() ? f.data() / "covers" : g.path.parent_path();
            const std::string& name = names[i % names.size()];
            // The width encodes the position. For k = 7 the files 7 to 11 exist, all beside the
            // game; the first is names[1], "cover.png", and the lookup must return width 8. Any
            // other winner would show a larger width.
            write_file(folder / name, name.ends_with(".png") ? png(int(i) + 1) : jpeg(int(i) + 1));
        }
        const std::optional<CoverTexture> t = f.frame_lookup(g);
        ASSERT_TRUE(t) << k;
        EXPECT_EQ(t->width, int(k) + 1) << k;
        EXPECT_EQ(f.toolkit->names, std::vector<std::string>{"cover:g1"});
        EXPECT_TRUE(holds<CoverLoaded>(f.cache->cover_state("g1")));
        EXPECT_EQ(f.frame_lookup(g), t) << "kept, not read again";
        EXPECT_EQ(f.toolkit->names.size(), 1u);
    }
}

// Widths name the origin: 7 is the libretro-github copy, 5 the libretro copy, 3 a file beside the
// game. No fixture here opts in, so covers downloaded earlier are shown even while downloads are
// off.
TEST(CoverLookup, ArtworkCacheAfterLocalFilesInSourceOrder) {
    Fixture f;
    const RomEntry g = f.game();
    write_file(cover_cache_path(f.data() / "artwork-cache", "libretro-github", "g1"), png(7));
    EXPECT_EQ(f.frame_lookup(g)->width, 7);

    Fixture f2;
    write_file(cover_cache_path(f2.data() / "artwork-cache", "libretro-github", "g1"), png(7));
    write_file(cover_cache_path(f2.data() / "artwork-cache", "libretro", "g1"), png(5));
    EXPECT_EQ(f2.frame_lookup(f2.game())->width, 5);
    EXPECT_TRUE(f2.calls.empty());

    // A local file wins over a cached download, even from the source that comes first.
    Fixture f3;
    write_file(cover_cache_path(f3.data() / "artwork-cache", "libretro", "g1"), png(5));
    write_file(f3.data() / "roms" / "g1" / "cover.png", png(3));
    EXPECT_EQ(f3.frame_lookup(f3.game())->width, 3);
}

// An unknown system has no thumbnail folder name, so neither the cached file nor a download is
// considered. The game fails at once although downloads are allowed and a file with the matching
// name exists.
TEST(CoverLookup, ArtworkCacheOnlyForSystemsWithADatabase) {
    Fixture f;
    f.cache->set_cover_opt_in(true);
    const RomEntry g = f.game("g1", "Mystery", System::Unknown);
    write_file(cover_cache_path(f.data() / "artwork-cache", "libretro", "g1"), png(5));
    EXPECT_FALSE(f.frame_lookup(g));
    EXPECT_TRUE(holds<CoverFailed>(f.cache->cover_state("g1")));
    EXPECT_TRUE(f.calls.empty());
}

TEST(CoverLookup, OneFileReadPerFrame) {
    Fixture f;
    const RomEntry a = f.game("a", "Alpha"), b = f.game("b", "Beta");
    write_file(f.data() / "covers" / "Alpha.png", png(2));
    write_file(f.data() / "covers" / "Beta.png", png(3));
    ++f.toolkit->frame;
    EXPECT_TRUE(f.cache->lookup_cover(a));
    // Alpha's read has used up this frame. Beta's file has been found but not opened, so the card
    // gets nothing yet and no failure is recorded.
    EXPECT_FALSE(f.cache->lookup_cover(b));
    EXPECT_EQ(f.cache->cover_state("b"), nullptr) << "held back, no state";
    EXPECT_EQ(f.toolkit->repaints, 0);
    // Taken after Beta was held back, so it includes Beta's search. The next frame must open the
    // remembered path without adding to the count.
    const uint64_t checks = f.cache->file_checks();
    EXPECT_EQ(f.frame_lookup(b)->width, 3);
    EXPECT_EQ(f.cache->file_checks(), checks) << "read what the first lookup found";

    // Forgetting a cover opens the gate again in the same frame.
    f.cache->forget_cover("a");
    // Beta's file was read in this same frame, so without the forget above this lookup would be
    // held back.
    EXPECT_TRUE(f.cache->lookup_cover(a));
}

TEST(CoverLookup, NotOptedInFailsAtOnceAndRetriesAfterFifteenMinutes) {
    Fixture f;
    f.cache->set_cover_opt_in(false);
    const RomEntry g = f.game();
    EXPECT_FALSE(f.frame_lookup(g));
    ASSERT_TRUE(holds<CoverFailed>(f.cache->cover_state("g1")));
    write_file(f.data() / "covers" / "Mario.png", png(4));
    // One second short of the delay the failure still stands, although the file now exists. The
    // second added below makes exactly COVER_RETRY_AFTER, which already counts as expired.
    f.clock_now += COVER_RETRY_AFTER - std::chrono::seconds(1);
    EXPECT_FALSE(f.frame_lookup(g));
    f.clock_now += std::chrono::seconds(1);
    EXPECT_EQ(f.frame_lookup(g)->width, 4);
    EXPECT_TRUE(f.calls.empty());
}

TEST(CoverLookup, NewCacheDoesNotDownloadUntilOptedIn) {
    Fixture f;
    EXPECT_FALSE(f.cache->opt_in());
    EXPECT_FALSE(f.frame_lookup(f.game()));
    EXPECT_TRUE(f.calls.empty());
}

// The id becomes part of a file name in the artwork cache, so an id with path parts must be
// rejected for reading, downloading and deleting alike. Covers found by title do not depend on it.
TEST(CoverLookup, AnIdThatIsNoPlainIdNeverNamesAFile) {
    Fixture f;
    f.cache->set_cover_opt_in(true);
    RomEntry g = f.game("../../escape");
    // Set by hand because game() builds the path from the id.
    g.path = f.data() / "roms" / "x" / "Mario.nes";
    // Where "artwork-cache/libretro/../../escape.image" would lead.
    write_file(f.data() / "escape.image", png(9));
    EXPECT_FALSE(f.frame_lookup(g));
    EXPECT_TRUE(holds<CoverFailed>(f.cache->cover_state("../../escape")));
    EXPECT_TRUE(f.calls.empty());
    write_file(f.data() / "covers" / "Mario.png", png(2));
    // Forgetting deletes cached downloads by id, so this is the deleting side of the same rule:
    // the file outside the cache folder must survive.
    f.cache->forget_cover("../../escape");
    EXPECT_TRUE(fs::exists(f.data() / "escape.image"));
    // Moves past the retry delay, so the next lookup searches again whether or not the forget
    // cleared the failure.
    f.clock_now += COVER_RETRY_AFTER;
    EXPECT_EQ(f.frame_lookup(g)->width, 2) << "local covers still work";
}

// Two different base addresses show which source a request belongs to. "Tetris" has six
// candidates, so requests 1 to 6 go to a.test and the seventh to b.test.
TEST(CoverDownload, NotFoundMovesToTheNextCandidateThenTheOtherSource) {
    CoverCacheConfig config;
    config.thumbnail_server_base = "http://a.test";
    config.thumbnail_repos_base = "http://b.test";
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls), config);
    f.cache->set_cover_opt_in(true);
    const RomEntry g = f.game("g1", "Tetris", System::GameBoy);
    const size_t per_source = thumbnail_title_candidates("Tetris").size();

    EXPECT_FALSE(f.frame_lookup(g));
    ASSERT_TRUE(holds<CoverPending>(f.cache->cover_state("g1")));
    EXPECT_EQ(f.cache->pending(), 1u);
    for (size_t i = 0; i < per_source; ++i) {
        ASSERT_EQ(calls.size(), i + 1);
        EXPECT_TRUE(calls[i].url.starts_with("http://a.test/Nintendo%20-%20Game%20Boy/")) << calls[i].url;
        // A missing file and a body that does not decode are treated alike: both lead to the next
        // candidate. The lookup that follows drains the answer, and one more request goes out per
        // round.
        calls[i].done(i == 0 ? std::nullopt : CoverBody("not an image"));
        EXPECT_FALSE(f.frame_lookup(g));
    }
    ASSERT_EQ(calls.size(), per_source + 1);
    EXPECT_EQ(calls.back().url,
              "http://b.test/libretro-thumbnails/Nintendo_-_Game_Boy/master/Named_Boxarts/Tetris.png");
    // A game counts once as pending, however many candidates it has gone through.
    EXPECT_EQ(f.cache->pending(), 1u);
    const std::string body = png(6);
    calls.back().done(body);
    EXPECT_EQ(f.frame_lookup(g)->width, 6);
    EXPECT_EQ(f.cache->pending(), 0u);
    // The bytes are stored as received, not encoded again, and under the id of the source that
    // delivered them. The source that failed gets no file.
    EXPECT_EQ(test_support::read_file(cover_cache_path(f.data() / "artwork-cache", "libretro-github", "g1")), body);
    EXPECT_FALSE(fs::exists(cover_cache_path(f.data() / "artwork-cache", "libretro", "g1")));
}

TEST(CoverDownload, LastFailureLeavesTheGameFailed) {
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls));
    f.cache->set_cover_opt_in(true);
    const RomEntry g = f.game();
    f.frame_lookup(g);
    // The size is read again on every pass because each failure adds the next request. The loop
    // ends when an answer brings no new one, after 2 * 6 = 12 calls for "Mario".
    for (size_t i = 0; i < calls.size(); ++i) {
        calls[i].done(std::nullopt);
        f.frame_lookup(g);
    }
    EXPECT_EQ(calls.size(), 2 * thumbnail_title_candidates("Mario").size());
    EXPECT_TRUE(holds<CoverFailed>(f.cache->cover_state("g1")));
    EXPECT_EQ(f.cache->pending(), 0u);
    // Failures write nothing; even the folder is not created.
    EXPECT_FALSE(fs::exists(f.data() / "artwork-cache"));
}

TEST(CoverDownload, AtMostFourInFlight) {
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls));
    f.cache->set_cover_opt_in(true);
    // All five lookups share one frame. No cover file exists, so the limit of one read per frame
    // does not interfere and only the download limit stops the fifth game.
    for (int i = 0; i < 5; ++i) f.cache->lookup_cover(f.game("g" + std::to_string(i)));
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(f.cache->pending(), 4u);
    EXPECT_EQ(f.cache->cover_state("g4"), nullptr);

    // A damaged file does not wait for the limit.
    const RomEntry damaged = f.game("g5", "Broken");
    write_file(f.data() / "covers" / "Broken.png", "\x89PNG\r\n\x1a\n truncated");
    ++f.toolkit->frame;
    // The file is found but cannot be decoded, so the game turns to a download in the same lookup.
    // That makes five requests, one above the limit that holds back g4.
    EXPECT_FALSE(f.cache->lookup_cover(damaged));
    EXPECT_TRUE(holds<CoverPending>(f.cache->cover_state("g5")));
    EXPECT_EQ(calls.size(), 5u);

    // Loading g0 lowers the count from 5 to 4, which is still the limit. Forgetting g5 brings it
    // to 3, and only then can g4 start.
    calls[0].done(png(2));
    f.frame_lookup(f.game("g0"));
    EXPECT_EQ(f.cache->pending(), 4u);
    f.cache->forget_cover("g5");
    EXPECT_EQ(f.cache->pending(), 3u);
    f.cache->lookup_cover(f.game("g4"));
    EXPECT_TRUE(holds<CoverPending>(f.cache->cover_state("g4")));
}

TEST(CoverLookup, AFirstLookupChecksEachCachedDownloadOnce) {
    Fixture f;
    EXPECT_FALSE(f.frame_lookup(f.game()));
    // Six names in "covers", six beside the game, one cached download per source.
    EXPECT_EQ(f.cache->file_checks(), 6u + 6u + 2u);
}

// A card without a state is drawn every frame: after its first lookup it waits on what that
// lookup found, until the cache is told otherwise.
TEST(CoverLookup, AWaitingCardMakesNoFileChecksUntilTheCacheIsToldOtherwise) {
    enum class Release { DownloadDone, Forget, OptInChange };
    for (Release release : {Release::DownloadDone, Release::Forget, Release::OptInChange}) {
        SCOPED_TRACE(int(release));
        std::vector<FakeFetcher::Call> calls;
        Fixture f(std::make_unique<FakeFetcher>(calls));
        f.cache->set_cover_opt_in(true);
        // Four downloads fill the limit, so the next game has to wait without a state.
        for (int i = 0; i < 4; ++i) f.frame_lookup(f.game("g" + std::to_string(i)));
        const RomEntry waiting = f.game("w", "Waiting");
        EXPECT_FALSE(f.frame_lookup(waiting));
        const uint64_t checks = f.cache->file_checks();
        // Written after the waiting game's search, so finding it would prove a new search. Ten
        // frames pass without one.
        write_file(f.data() / "covers" / "Waiting.png", png(5));
        for (int frame = 0; frame < 10; ++frame) EXPECT_FALSE(f.frame_lookup(waiting));
        EXPECT_EQ(f.cache->file_checks(), checks);
        EXPECT_EQ(f.cache->cover_state("w"), nullptr);

        switch (release) {
        case Release::DownloadDone:
            // A free slot starts the download the first lookup prepared, without a new search.
            calls[0].done(png(2));
            EXPECT_FALSE(f.frame_lookup(waiting));
            EXPECT_TRUE(holds<CoverPending>(f.cache->cover_state("w")));
            EXPECT_EQ(f.cache->file_checks(), checks);
            break;
        case Release::Forget:
            // Drops what the first lookup remembered. The new search finds the file written
            // meanwhile, where the DownloadDone case goes on to a download without noticing it.
            f.cache->forget_cover("w");
            EXPECT_EQ(f.frame_lookup(waiting)->width, 5);
            break;
        case Release::OptInChange:
            // Changing the setting discards remembered searches too, so no forget_cover is needed
            // here.
            f.cache->set_cover_opt_in(false);
            EXPECT_EQ(f.frame_lookup(waiting)->width, 5);
            break;
        }
    }
}

TEST(CoverLookup, AnEditedGameIsSearchedAgain) {
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls));
    f.cache->set_cover_opt_in(true);
    for (int i = 0; i < 4; ++i) f.frame_lookup(f.game("g" + std::to_string(i)));
    RomEntry g = f.game("w", "Waiting");
    EXPECT_FALSE(f.frame_lookup(g));
    write_file(f.data() / "covers" / "Renamed.png", png(4));
    // The id stays "w", so the remembered search must be tied to more than the id. With a new
    // title and path the old result no longer applies, and the search finds Renamed.png without a
    // forget.
    g.title = "Renamed";
    g.path = g.path.parent_path() / "Renamed.nes";
    EXPECT_EQ(f.frame_lookup(g)->width, 4);
}

TEST(CoverDownload, StaleResultsChangeNothing) {
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls));
    f.cache->set_cover_opt_in(true);
    const RomEntry g = f.game(), h = f.game("g2", "Other");
    f.frame_lookup(g);
    f.frame_lookup(h);
    ASSERT_EQ(calls.size(), 2u);
    // The request itself is still open after this. Its answer arrives below and must neither
    // restore a state, nor change the count, nor write a file.
    f.cache->forget_cover("g1");  // "Reload Artwork" meanwhile
    EXPECT_EQ(f.cache->pending(), 1u);
    calls[0].done(png(3));
    // Drains without a lookup, because a lookup would start a new search for g1 and hide whether
    // the late answer had any effect.
    f.cache->drain_cover_results();
    EXPECT_EQ(f.cache->cover_state("g1"), nullptr);
    EXPECT_EQ(f.cache->pending(), 1u);
    EXPECT_FALSE(fs::exists(f.data() / "artwork-cache"));

    // Opting out drops what is under way; its late answer is dropped too.
    f.cache->set_cover_opt_in(false);
    // A dropped download leaves no state rather than a failure, so the game does not have to wait
    // out the retry delay.
    EXPECT_EQ(f.cache->cover_state("g2"), nullptr);
    EXPECT_EQ(f.cache->pending(), 0u);
    calls[1].done(png(3));
    f.cache->drain_cover_results();
    EXPECT_EQ(f.cache->cover_state("g2"), nullptr);
    EXPECT_EQ(calls.size(), 2u);
}

// Opting out discards pending downloads but not finished covers: the state stays and no texture is
// freed.
TEST(CoverDownload, OptingOutKeepsLoadedCovers) {
    Fixture f;
    f.cache->set_cover_opt_in(true);
    write_file(f.data() / "covers" / "Mario.png", png(2));
    const RomEntry g = f.game();
    ASSERT_TRUE(f.frame_lookup(g));
    f.cache->set_cover_opt_in(false);
    EXPECT_TRUE(holds<CoverLoaded>(f.cache->cover_state("g1")));
    EXPECT_TRUE(f.toolkit->freed.empty());
}

TEST(CoverDownload, AFailedCacheWriteStillShowsTheCover) {
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls));
    f.cache->set_cover_opt_in(true);
    // A plain file takes the folder's name, so nothing can be stored below it. The cover must then
    // come from the bytes in memory.
    write_file(f.data() / "artwork-cache", "a file where the folder belongs");
    const RomEntry g = f.game();
    f.frame_lookup(g);
    calls[0].done(png(4));
    EXPECT_EQ(f.frame_lookup(g)->width, 4);
    EXPECT_EQ(f.cache->pending(), 0u);
}

TEST(CoverDownload, ADamagedCachedCoverIsDownloadedAgain) {
    std::vector<FakeFetcher::Call> calls;
    Fixture f(std::make_unique<FakeFetcher>(calls));
    f.cache->set_cover_opt_in(true);
    const fs::path cached = cover_cache_path(f.data() / "artwork-cache", "libretro", "g1");
    // Starts with the JPEG signature but holds no image, so the fault shows only when the file is
    // decoded. The first request goes to libretro, the source of this copy, so the good download
    // replaces this very file.
    write_file(cached, "\xff\xd8\xff damaged");
    const RomEntry g = f.game();
    EXPECT_FALSE(f.frame_lookup(g));
    ASSERT_EQ(calls.size(), 1u);
    const std::string body = png(8);
    calls[0].done(body);
    EXPECT_EQ(f.frame_lookup(g)->width, 8);
    EXPECT_EQ(test_support::read_file(cached), body);
}

TEST(CoverForget, DeletesDownloadsOnlyAndFreesTheTexture) {
    Fixture f;
    const RomEntry g = f.game();
    const fs::path a = cover_cache_path(f.data() / "artwork-cache", "libretro", "g1");
    const fs::path b = cover_cache_path(f.data() / "artwork-cache", "libretro-github", "g1");
    write_file(a, png(2));
    write_file(b, png(2));
    write_file(f.data() / "covers" / "Mario.png", png(3));
    write_file(g.path.parent_path() / "cover.png", png(3));
    // The picture shown is covers/Mario.png. Forgetting must still delete both cached downloads,
    // though neither was in use, and leave the player's own files alone.
    const std::optional<CoverTexture> t = f.frame_lookup(g);
    ASSERT_TRUE(t);
    f.cache->forget_cover("g1");
    EXPECT_EQ(f.toolkit->freed, std::vector<uint32_t>{t->id});
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(f.data() / "covers" / "Mario.png"));
    EXPECT_TRUE(fs::exists(g.path.parent_path() / "cover.png"));
    EXPECT_EQ(f.cache->cover_state("g1"), nullptr);
}

TEST(CoverForget, ATextureThatCannotBeMadeIsAFailure) {
    Fixture f;
    // The picture itself is valid; only the texture is refused. The empty texture must not be kept
    // as a loaded cover.
    f.toolkit->refuse = true;
    write_file(f.data() / "covers" / "Mario.png", png(2));
    EXPECT_FALSE(f.frame_lookup(f.game()));
    EXPECT_TRUE(holds<CoverFailed>(f.cache->cover_state("g1")));
}

// The inner block ends the cache's life while the test's own shared_ptr keeps the toolkit, so the
// freed textures can still be counted. The folder and the request list are declared outside the
// block and outlive the cache as well.
TEST(CoverCacheLifetime, DroppingTheCacheFreesItsTextures) {
    auto toolkit = std::make_shared<FakeToolkit>();
    TempDir dir;
    std::vector<FakeFetcher::Call> calls;
    {
        auto cache = new_cover_cache(dir.path(), toolkit, std::make_unique<FakeFetcher>(calls));
        write_file(dir / "covers" / "cover.png", png(2));
        RomEntry g;
        g.id = "x";
        g.title = "X";
        g.path = dir / "roms" / "x" / "X.nes";
        g.system = System::Nes;
        ASSERT_TRUE(cache->lookup_cover(g));
    }
    EXPECT_EQ(toolkit->freed.size(), 1u);
}

TEST(DecodeCover, PngAndJpegOnly) {
    EXPECT_TRUE(decode_cover_rgba(png(3, 2)));
    // Four bytes per pixel: 3 * 2 * 4 = 24.
    EXPECT_EQ(decode_cover_rgba(png(3, 2))->rgba.size(), 3u * 2 * 4);
    EXPECT_TRUE(decode_cover_rgba(jpeg(5)));
    std::string bmp = "BM";
    bmp.resize(70, '\0');
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    // The cut PNG keeps its 8-byte signature and the 25-byte IHDR chunk and ends 7 bytes into what
    // follows, so a valid header alone is not enough. The size in the message tells which input
    // failed.
    for (const std::string& bad : {std::string(), std::string("plain text"), gif, bmp, png(4).substr(0, 40),
                                   std::string("\xff\xd8\xff\xe0 damaged")})
        EXPECT_FALSE(decode_cover_rgba(bad)) << bad.size();
}

TEST(DecodeCover, HugeDimensionsAreRefusedBeforeDecoding) {
    std::string p = png(1);
    // IHDR width (bytes 16-19, big endian) claims 65536 pixels.
    p[16] = 0, p[17] = 1, p[18] = 0, p[19] = 0;
    EXPECT_FALSE(decode_cover_rgba(p));
    // One byte above the size limit. The signature replaces eight bytes in place, so the length
    // does not change.
    EXPECT_FALSE(decode_cover_rgba(std::string(MAX_COVER_BYTES + 1, '\0').replace(0, 8, "\x89PNG\r\n\x1a\n")));
}

// ---- Through the HTTP layer and the local server ----

TEST(HttpCoverFetcherTest, DownloadsFromTheLocalServer) {
    // One server plays both sources, as their paths differ. Only the second libretro-github name
    // exists, so the fetcher must get through six misses at the first source and one at the second
    // before the eighth request succeeds.
    HttpTestServer server;
    const std::string body = png(5);
    server.add("/libretro-thumbnails/Nintendo_-_Nintendo_Entertainment_System/master/Named_Boxarts/Mario (USA).png",
               body, "image/png");
    CoverCacheConfig config;
    config.thumbnail_server_base = server.base_url();
    config.thumbnail_repos_base = server.base_url();
    Fixture f(std::make_unique<HttpCoverFetcher>(), config);
    f.cache->set_cover_opt_in(true);
    const RomEntry g = f.game();
    EXPECT_FALSE(f.frame_lookup(g));
    std::optional<CoverTexture> t;
    // Each finished download asks for one repaint, so round n waits for a total of n; the lookup
    // then takes the answer and starts the next request. The check for CoverPending ends the loop
    // on a final failure, where waiting for another repaint would block.
    for (int n = 1; !t && holds<CoverPending>(f.cache->cover_state("g1")); ++n) {
        f.toolkit->wait_repaints(n);
        t = f.frame_lookup(g);
    }
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 5);
    // The server is asked for the path with plain spaces, although the request was sent
    // percent-encoded. One hit means the missing name was not tried again.
    EXPECT_EQ(server.hits("/Nintendo - Nintendo Entertainment System/Named_Boxarts/Mario.png"), 1u);
    EXPECT_EQ(test_support::read_file(cover_cache_path(f.data() / "artwork-cache", "libretro-github", "g1")), body);
}

// Turns the asynchronous fetch into a blocking one. The outer optional says that an answer came,
// the inner one whether it holds a body, so a failure also ends the wait. A fetch that never
// answers would block here.
CoverBody fetch_one(HttpCoverFetcher& fetcher, const std::string& url) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<CoverBody> got;
    fetcher.fetch(url, [&](CoverBody body) {
        // Notifying under the lock keeps this function from returning, and destroying cv, before
        // notify_all is done.
        std::lock_guard lock(m);
        got = std::move(body);
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return got.has_value(); });
    return *got;
}

TEST(HttpCoverFetcherTest, OnlyWholeSuccessfulBodiesWithinTheLimit) {
    HttpTestServer server;
    server.add("/ok.png", "12345");
    server.add("/big.png", std::string(2000, 'x'));
    server.add_status("/missing.png", 404);
    server.add_status("/error.png", 500);
    server.add_short("/cut.png", std::string(100, 'x'), 10);
    // The limit is 1000 bytes, so the 2000-byte body is refused although its status is good.
    HttpCoverFetcher fetcher(1000);
    EXPECT_EQ(fetch_one(fetcher, server.url("/ok.png")), CoverBody("12345"));
    EXPECT_EQ(fetch_one(fetcher, server.url("/big.png")), std::nullopt);
    EXPECT_EQ(fetch_one(fetcher, server.url("/missing.png")), std::nullopt);
    EXPECT_EQ(fetch_one(fetcher, server.url("/error.png")), std::nullopt);
    EXPECT_EQ(fetch_one(fetcher, server.url("/cut.png")), std::nullopt);
    EXPECT_EQ(fetch_one(fetcher, "ftp://127.0.0.1/x.png"), std::nullopt);
}

TEST(HttpCoverFetcherTest, DestroyingCancelsAStalledRequest) {
    HttpTestServer server;
    server.add_stall("/stall.png");
    // Declared outside the block because the callback writes to them while the fetcher is being
    // destroyed.
    std::atomic<int> completions{0};
    std::optional<CoverBody> got;
    {
        HttpCoverFetcher fetcher;
        fetcher.fetch(server.url("/stall.png"), [&](CoverBody body) {
            got = std::move(body);
            ++completions;
        });
    }  // joins
    // The destructor waits for its work to end, so got can be read without a lock. A cancelled
    // request is still answered, exactly once and without a body.
    EXPECT_EQ(completions.load(), 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
}

TEST(HttpCoverFetcherTest, StatusWrapper) {
    platform::HttpResponse r;
    r.status = 200;
    EXPECT_EQ(http_body_if_ok(r, "x"), CoverBody("x"));
    // Success covers more than status 200. An empty body is still a body, distinct from nullopt.
    r.status = 204;
    EXPECT_EQ(http_body_if_ok(r, ""), CoverBody(""));
    r.status = 304;
    EXPECT_EQ(http_body_if_ok(r, "x"), std::nullopt);
    // Back to a good status, so only the transport error can cause the refusal.
    r.status = 200;
    r.error = platform::HttpErrorKind::LimitReached;
    EXPECT_EQ(http_body_if_ok(r, "x"), std::nullopt);
}

}  // namespace
}  // namespace velmoria::artwork
