/*
 * Runs the update check against a local HTTP server and compares its outcome with the expected
 * offer, "no update" or error message. The fixture signs a release with a test key, wraps it in a
 * feed and serves that feed; run_update_check() then reads it with a configuration holding the
 * matching public key. Most cases change one thing in an otherwise valid feed, so the outcome can
 * be traced to that change. The remaining tests cover the parts the check rests on: hex decoding,
 * the form of beta versions, and the parsing and ordering of versions.
 */
#include "updates/check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "paths.hpp"
#include "support/http_server.hpp"
#include "fixtures/update_feed.hpp"
#include "updates/semver.hpp"

namespace velmoria::updates {
namespace {

using test_support::FeedRelease;
using test_support::HttpTestServer;
using test_support::ReleaseKey;

// The two failures are kept apart: this one stands for a failed connection, a bad HTTP status or a
// body cut short, the next for a feed that arrived but was refused.
const std::string REACH = "Could not reach 127.0.0.1. Try again later.";
const std::string VERIFY = "Could not verify the update. Your app is unchanged.";

// Turns an outcome into one line of text, so cases can be compared as strings. Whatever is neither
// an offer nor "no update" holds the error message itself.
std::string describe(const UpdateOutcome& o) {
    if (auto* offer = std::get_if<UpdateOffer>(&o)) return "offer " + offer->file_name;
    if (std::holds_alternative<NoUpdate>(o)) return "no update";
    return std::get<std::string>(o);
}

class UpdateCheck : public ::testing::Test {
protected:
    // Generated on first use and then shared by all tests of the run, so the key in config()
    // always matches the signatures made by release().
    static const ReleaseKey& key() {
        static const ReleaseKey k = ReleaseKey::generate();
        return k;
    }
    // The installed version is beta.8, so a beta.9 release counts as newer and a beta.7 one as
    // older. The newline after the key is deliberate: white space around it has to be accepted.
    UpdateConfig config() const {
        return UpdateConfig{server.url("/downloads"), key().public_hex + "\n", "0.1.0-beta.8", "linux-x86_64"};
    }
    // The size and digest describe the given bytes, and the signature covers the file name, size
    // and digest.
    FeedRelease release(const std::string& version, std::string_view bytes = "installer") const {
        return test_support::signed_release(key(), version, bytes);
    }
    std::string feed_for(const FeedRelease& r) const {
        return test_support::feed_document({{"linux-x86_64", test_support::release_object(r)}});
    }
    // A beta version reads beta.json, so this is the path the check asks for with the default
    // config().
    void serve(const std::string& body) { server.add("/downloads/beta.json", body); }

    // GoogleTest builds a new fixture for each test, so every test starts with an empty server and
    // no hits.
    HttpTestServer server;
};

TEST_F(UpdateCheck, OfferForNewerSignedRelease) {
    const FeedRelease r = release("0.1.0-beta.9", "new build");
    serve(feed_for(r));
    const UpdateOutcome out = run_update_check(config());
    ASSERT_TRUE(std::holds_alternative<UpdateOffer>(out)) << describe(out);
    const auto& offer = std::get<UpdateOffer>(out);
    EXPECT_EQ(offer.file_name, "velmoria-0.1.0-beta.9-linux-x86_64.AppImage");
    // The address is the base URL, then the target as a folder, then the file name.
    EXPECT_EQ(offer.url, server.url("/downloads/linux-x86_64/velmoria-0.1.0-beta.9-linux-x86_64.AppImage"));
    EXPECT_EQ(offer.release.version, "0.1.0-beta.9");
    // "new build" is nine bytes long.
    EXPECT_EQ(offer.release.size, 9u);
    EXPECT_EQ(offer.release.sha256, sha256_hex("new build"));
    EXPECT_EQ(server.hits("/downloads/beta.json"), 1u);
}

// Every case serves one feed body (or sets up the server) and expects one outcome.
TEST_F(UpdateCheck, EdgeCases) {
    const std::string ok_offer = "offer velmoria-0.1.0-beta.9-linux-x86_64.AppImage";
    const std::string good = test_support::release_object(release("0.1.0-beta.9"));
    auto feed_with = [&](const FeedRelease& r) { return feed_for(r); };
    // Fills the feed up to an exact size with trailing spaces, which JSON allows, so only the
    // length can cause a refusal. The total must not be below the feed's own length, or the
    // unsigned subtraction would wrap.
    auto padded = [&](size_t total) {
        std::string f = feed_for(release("0.1.0-beta.9"));
        f.append(total - f.size(), ' ');
        return f;
    };
    // Signs again over the changed size. With the old signature the feed would be refused for that
    // reason, and the size limit would go untested.
    auto sized = [&](const std::string& version, uint64_t size) {
        FeedRelease r = release(version);
        r.size = size;
        r.signature = test_support::sign_message(key(),
                                                 release_file_name(version, "linux-x86_64", "AppImage"), size, r.sha256);
        return feed_with(r);
    };
    // Signs over the replaced digest, so a refusal comes from the digest's form and not from the
    // signature.
    auto with_sha = [&](const std::string& sha) {
        FeedRelease r = release("0.1.0-beta.9");
        r.sha256 = sha;
        r.signature = test_support::sign_message(key(), "velmoria-0.1.0-beta.9-linux-x86_64.AppImage", r.size, sha);
        return feed_with(r);
    };
    // The reverse of the two above: the feed's fields stay correct and only the signature covers
    // something else.
    auto signed_over = [&](std::string_view file, uint64_t size, std::string_view sha) {
        FeedRelease r = release("0.1.0-beta.9");
        r.signature = test_support::sign_message(key(), file, size, sha);
        return feed_with(r);
    };
    const FeedRelease base = release("0.1.0-beta.9");
    // The signature covers the digest as the feed spells it. Upper case in both the feed and the
    // signed message is accepted; a lower case feed with a signature over the upper case text is
    // refused.
    const std::string upper_sha = [&] {
        std::string s = base.sha256;
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    const std::string file = "velmoria-0.1.0-beta.9-linux-x86_64.AppImage";

    // The setup is a function so that it runs in the loop below, after the previous case's answer
    // has been removed.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string expected;
    };
    // Limits are tested on both sides: 65536 bytes of feed and 536870912 bytes of installer (512 *
    // 1024 * 1024) pass, one more fails. The older releases with a bad size expect the verify
    // error and not "no update", so the fields are checked before the versions are compared.
    const std::vector<Case> cases = {
        {"65536 bytes", [&] { serve(padded(65536)); }, ok_offer},
        {"65537 bytes", [&] { serve(padded(65537)); }, VERIFY},
        {"endless body without length", [&] { server.add_unsized("/downloads/beta.json", padded(200000)); }, VERIFY},
        {"length promised shorter than sent",
         [&] { server.add_overlong("/downloads/beta.json", padded(200000), 10); }, VERIFY},
        {"body cut short", [&] { server.add_short("/downloads/beta.json", padded(1000), 100); }, REACH},
        {"schema 2", [&] { serve(test_support::feed_document({{"linux-x86_64", good}}, 2)); }, VERIFY},
        {"builds missing", [&] { serve(R"({"schema": 1})"); }, VERIFY},
        {"no entry for this target", [&] { serve(test_support::feed_document({{"windows-x86_64", good}})); },
         "no update"},
        {"same version", [&] { serve(feed_with(release("0.1.0-beta.8"))); }, "no update"},
        {"older version", [&] { serve(feed_with(release("0.1.0-beta.7"))); }, "no update"},
        {"stable release in the beta feed", [&] { serve(feed_with(release("0.1.0"))); }, VERIFY},
        {"rc pre-release", [&] { serve(feed_with(release("0.1.0-rc.1"))); }, VERIFY},
        {"build metadata", [&] { serve(feed_with(release("0.1.0-beta.9+7"))); }, VERIFY},
        {"bad version", [&] { serve(feed_with(release("0.1"))); }, VERIFY},
        {"size 0", [&] { serve(sized("0.1.0-beta.9", 0)); }, VERIFY},
        {"size 512 MiB", [&] { serve(sized("0.1.0-beta.9", 536870912)); }, ok_offer},
        {"size over 512 MiB", [&] { serve(sized("0.1.0-beta.9", 536870913)); }, VERIFY},
        {"size over 512 MiB, older", [&] { serve(sized("0.1.0-beta.7", 536870913)); }, VERIFY},
        {"size 0, older", [&] { serve(sized("0.1.0-beta.7", 0)); }, VERIFY},
        {"sha256 of 63", [&] { serve(with_sha(base.sha256.substr(0, 63))); }, VERIFY},
        {"sha256 of 65", [&] { serve(with_sha(base.sha256 + "0")); }, VERIFY},
        {"sha256 not hex", [&] { serve(with_sha("g" + base.sha256.substr(1))); }, VERIFY},
        {"sha256 upper case", [&] { serve(with_sha(upper_sha)); }, ok_offer},
        {"signed over another size", [&] { serve(signed_over(file, base.size + 1, base.sha256)); }, VERIFY},
        {"signed over another name",
         [&] { serve(signed_over("velmoria-0.1.0-beta.9-windows-x86_64.exe", base.size, base.sha256)); }, VERIFY},
        {"signed over the digest in upper case", [&] { serve(signed_over(file, base.size, upper_sha)); }, VERIFY},
        {"signature too short",
         [&] {
             // One character short, with the rest of the signature unchanged.
             FeedRelease r = base;
             r.signature.pop_back();
             serve(feed_with(r));
         },
         VERIFY},
        {"unknown keys ignored",
         [&] {
             // Position 1 is just behind the opening brace, so the new keys come first in the
             // object. A nested object and a negative number show that unknown values are skipped
             // whatever their type.
             std::string rel = good;
             rel.insert(1, R"("notes": {"x": [1, 2]}, "size_hint": -1, )");
             serve(R"({"channel": "beta", "schema": 1, "builds": {"linux-x86_64": )" + rel + "}}");
         },
         ok_offer},
        {"listed key twice",
         [&] {
             std::string rel = good;
             // The second "version" has the same value as the first, so it is the repetition
             // itself that is refused.
             rel.insert(1, R"("version": "0.1.0-beta.9", )");
             serve(test_support::feed_document({{"linux-x86_64", rel}}));
         },
         VERIFY},
        {"schema twice", [&] { serve(R"({"schema": 1, "schema": 1, "builds": {}})"); }, VERIFY},
        {"target twice keeps the last",
         [&] {
             // Among the targets a repeated key is allowed and the later entry wins. The first
             // entry is a stable release, which the beta feed refuses, so an offer proves that it
             // was dropped.
             serve(test_support::feed_document(
                 {{"linux-x86_64", test_support::release_object(release("9.9.9"))}, {"linux-x86_64", good}}));
         },
         ok_offer},
        {"byte-order mark", [&] { serve("\xEF\xBB\xBF" + feed_with(base)); }, VERIFY},
        {"trailing text", [&] { serve(feed_with(base) + " x"); }, VERIFY},
        {"white space around", [&] { serve("\n\t " + feed_with(base) + "\r\n"); }, ok_offer},
        {"root is an array", [&] { serve("[1, {}]"); }, VERIFY},
        {"404", [&] { server.add_status("/downloads/beta.json", 404); }, REACH},
        {"204", [&] { server.add_status("/downloads/beta.json", 204); }, REACH},
        {"500", [&] { server.add_status("/downloads/beta.json", 500); }, REACH},
        {"302 to a 404",
         [&] {
             // The redirect is followed and the status of its target decides.
             server.add_status("/gone", 404);
             server.add_redirect("/downloads/beta.json", "/gone");
         },
         REACH},
        {"302 to the feed",
         [&] {
             server.add("/moved.json", feed_with(base));
             server.add_redirect("/downloads/beta.json", "/moved.json");
         },
         ok_offer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one server. Without this, an answer left by one case could still be
        // there for the next.
        server.remove("/downloads/beta.json");
        c.setup();
        EXPECT_EQ(describe(run_update_check(config())), c.expected);
    }
}

TEST_F(UpdateCheck, RefusedConnection) {
    UpdateConfig cfg = config();
    {
        // The server stops at the end of the block, while its address lives on in cfg, so the
        // check meets a port where nobody listens.
        HttpTestServer gone;
        cfg.base_url = gone.url("/downloads");
    }
    EXPECT_EQ(describe(run_update_check(cfg)), REACH);
}

TEST_F(UpdateCheck, BuildSettingsAndKey) {
    serve(feed_for(release("0.1.0-beta.9")));
    UpdateConfig cfg = config();
    // Nothing, only white space, and two texts of the wrong length. The feed being served is
    // valid, so the message can only come from the key.
    for (const char* bad_key : {"", "  \n", "abc", "zz"}) {
        cfg.public_key_text = bad_key;
        EXPECT_EQ(describe(run_update_check(cfg)), "This build needs a new installer from 127.0.0.1.");
    }
    cfg.public_key_text = "  " + key().public_hex + " \n";
    EXPECT_EQ(describe(run_update_check(cfg)), "offer velmoria-0.1.0-beta.9-linux-x86_64.AppImage");
    // Another key: the signature does not verify.
    cfg.public_key_text = ReleaseKey::generate().public_hex;
    EXPECT_EQ(describe(run_update_check(cfg)), VERIFY);

    cfg = config();
    // The key is valid again, so only the unknown target can stop the check.
    cfg.host_target = "plan9-mips";
    EXPECT_EQ(describe(run_update_check(cfg)), "No native updates for this platform.");

    // The built-in settings: the default key is empty, so no update can ever be trusted by
    // accident; the address keeps its path and has no trailing slash.
    const UpdateConfig& def = default_update_config();
    EXPECT_EQ(def.current_version, "0.1.0-beta.8");
    EXPECT_EQ(def.host_target, "linux-x86_64");
    EXPECT_EQ(def.base_url, VELMORIA_DOWNLOADS_BASE_URL);
    EXPECT_EQ(def.public_key_text, VELMORIA_UPDATE_PUBLIC_KEY);
    // Finding the prefix at position 0 means that the address starts with it.
    EXPECT_EQ(def.base_url.rfind("https://", 0), 0u);
    // The feed's path is appended with its own slash, so one at the end would double it.
    EXPECT_NE(def.base_url.back(), '/');
}

TEST_F(UpdateCheck, StableChannelReadsLatest) {
    EXPECT_EQ(channel_feed_file("0.1.0-beta.8"), "beta.json");
    EXPECT_EQ(channel_feed_file("0.1.0-beta.12"), "beta.json");
    EXPECT_EQ(channel_feed_file("0.1.0"), "latest.json");
    // Only the beta form selects beta.json; another pre-release such as rc.1 reads the stable
    // feed.
    EXPECT_EQ(channel_feed_file("0.1.0-rc.1"), "latest.json");
    EXPECT_EQ(channel_feed_file(APP_VERSION), "beta.json");

    UpdateConfig cfg = config();
    // With a stable version installed, the check reads latest.json, and beta.json is not even
    // served here.
    cfg.current_version = "0.1.0";
    server.add("/downloads/latest.json", feed_for(release("0.1.1")));
    EXPECT_EQ(describe(run_update_check(cfg)), "offer velmoria-0.1.1-linux-x86_64.AppImage");
    // Replaces the feed served above. 0.2.0-beta.1 is newer than 0.1.0, so the refusal is about
    // its channel and not its age.
    server.add("/downloads/latest.json", feed_for(release("0.2.0-beta.1")));
    EXPECT_EQ(describe(run_update_check(cfg)), VERIFY);  // a stable build takes no beta
}

TEST_F(UpdateCheck, HttpsFeedWithTrustedCertificate) {
    HttpTestServer tls(HttpTestServer::Tls::On);
    tls.add("/downloads/beta.json", feed_for(release("0.1.0-beta.9")));
    UpdateConfig cfg = config();
    cfg.base_url = tls.url("/downloads");
    // The certificate is not trusted yet, so the connection fails and counts as not reached, not
    // as a feed that failed to verify.
    EXPECT_EQ(describe(run_update_check(cfg)), REACH);
    // Trusts the test server's authority while this object lives, which is all that changes
    // between the two checks.
    test_support::ScopedTestCa ca(tls.ca_file());
    EXPECT_EQ(describe(run_update_check(cfg)), "offer velmoria-0.1.0-beta.9-linux-x86_64.AppImage");
}

TEST_F(UpdateCheck, TaskSendsOneOutcome) {
    serve(feed_for(release("0.1.0-beta.9")));
    auto task = start_update_check_task(config());
    ASSERT_TRUE(task);
    // The result is nested: the outer optional is empty when the time runs out, the inner one when
    // the sender has gone without a value. Both must be set before the outcome is read.
    auto got = task->take_for(std::chrono::seconds(20));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(describe(got->value()), "offer velmoria-0.1.0-beta.9-linux-x86_64.AppImage");
    // The sender is gone only once the thread has ended.
    auto after = task->take_for(std::chrono::seconds(20));
    // Here the outer one must be set and the inner one empty: the wait ended because the sender
    // had gone, not because 20 seconds had passed.
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
}

TEST(HexDecoding, ExactLengthAsciiHex) {
    const std::string h64(64, 'a');
    // Six characters and 58 more make the 64 needed for 32 bytes. Digits, lower case and upper
    // case are all present, and the last pair "AA" gives 0xaa.
    auto ok = decode_hex32("00ff10" + std::string(58, 'A'));
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[0], 0x00);
    EXPECT_EQ((*ok)[1], 0xff);
    EXPECT_EQ((*ok)[2], 0x10);
    EXPECT_EQ((*ok)[31], 0xaa);
    // The first two and the last have the wrong length. The others are exactly 64 bytes long, so
    // only their characters can fail: an "0x", a two-byte UTF-8 letter and a space.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(62, 'a') + "0x",
                                   std::string(62, 'a') + "\xC3\xA9", std::string(62, 'a') + " a", std::string()}) {
        auto r = decode_hex32(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), VERIFY);
    }
    EXPECT_TRUE(decode_hex64(std::string(128, 'F')));
    // 64 digits are right for 32 bytes but only half of what 64 bytes need.
    EXPECT_FALSE(decode_hex64(h64));
    EXPECT_FALSE(decode_hex64(std::string(129, 'f')));
}

TEST(BetaPrerelease, Forms) {
    // The form is "beta." in lower case followed by digits and nothing else.
    for (const char* yes : {"beta.8", "beta.12", "beta.0"}) EXPECT_TRUE(is_beta_prerelease(yes)) << yes;
    for (const char* no : {"beta.", "beta", "beta.8a", "beta.8.1", "rc.1", "", "Beta.8", "beta.-1", "alpha.beta.8"})
        EXPECT_FALSE(is_beta_prerelease(no)) << no;
}

TEST(SemVerPrecedence, OrderingListOfTheRules) {
    const std::vector<std::string> order = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0",
                                            "1.0.1",        "1.1.0",         "2.0.0",          "10.0.0"};
    std::vector<SemVer> parsed;
    for (const auto& s : order) {
        auto v = parse_semver(s);
        ASSERT_TRUE(v) << s;
        // Printing a parsed version must give back the text it came from.
        EXPECT_EQ(v->text(), s);
        parsed.push_back(*v);
    }
    // Compares all 144 pairs, so each version is also compared with itself and in both directions.
    // The list is sorted, so the order of the indices is the expected result.
    for (size_t i = 0; i < parsed.size(); ++i)
        for (size_t j = 0; j < parsed.size(); ++j)
            EXPECT_EQ(semver_precedence(parsed[i], parsed[j]), i <=> j) << order[i] << " vs " << order[j];

    // Build metadata does not count; huge numeric identifiers compare as numbers.
    EXPECT_EQ(semver_precedence(*parse_semver("1.0.0+7"), *parse_semver("1.0.0+8")), std::strong_ordering::equal);
    // Both numbers are too large for 64 bits. Compared as text, the one starting with 9 would come
    // out greater.
    EXPECT_EQ(semver_precedence(*parse_semver("1.0.0-99999999999999999999999"), *parse_semver("1.0.0-100000000000000000000000")),
              std::strong_ordering::less);
    // As text "10" would sort before "9", so numeric identifiers have to be compared by value.
    EXPECT_EQ(semver_precedence(*parse_semver("1.0.0-9"), *parse_semver("1.0.0-10")), std::strong_ordering::less);
    // When all shared identifiers are equal, the version with more of them is the greater one.
    EXPECT_EQ(semver_precedence(*parse_semver("1.0.0-beta.9"), *parse_semver("1.0.0-beta.9.0")),
              std::strong_ordering::less);
}

TEST(SemVerParse, RejectedAndAcceptedForms) {
    // Includes a leading zero in a numeric part, empty identifiers, and 18446744073709551616,
    // which is 2^64 and one more than a 64-bit number can hold.
    for (const char* bad : {"1.0", "1", "", "1.0.0.0", "01.0.0", "1.00.0", "1.0.01", "1.0.0-", "1.0.0+", "1.0.0-01",
                            "1.0.0-beta..1", "1.0.0-.beta", "1.0.0-beta.", "1.0.0+a..b", " 1.0.0", "1.0.0 ", "v1.0.0",
                            "1.0.0-be_ta", "1.0.0-bèta", "-1.0.0", "1.-1.0", "18446744073709551616.0.0", "1..0",
                            "1.0.0-beta+", "1.0.x"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
    // The counterparts that must pass: the largest 64-bit number, a leading zero in build
    // metadata, "0a", which is not numeric and may start with a zero, and identifiers made of
    // hyphens.
    for (const char* good : {"0.0.0", "1.0.0-0", "1.0.0-x-y-z.--", "1.0.0+001", "1.0.0-alpha+exp.sha.5114f85",
                             "18446744073709551615.0.0", "1.0.0-0a", "1.0.0--"})
        EXPECT_TRUE(parse_semver(good)) << good;
    auto v = parse_semver("0.1.0-beta.9+7");
    ASSERT_TRUE(v);
    // Both texts come without the "-" or "+" that introduces them.
    EXPECT_EQ(v->pre_text(), "beta.9");
    EXPECT_EQ(v->build_text(), "7");
    EXPECT_EQ(v->minor, 1u);
}

}  // namespace
}  // namespace velmoria::updates
