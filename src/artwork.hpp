#pragma once
// Cover art: the addresses a game's cover may be downloaded from, and the cache that finds
// covers on disk, downloads the missing ones and keeps them as textures. No SDL, GL or ImGui
// here: textures go through CoverToolkit, requests through CoverFetcher.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/mod.hpp"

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

}  // namespace velmoria::artwork
