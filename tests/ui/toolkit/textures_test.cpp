// Deferred texture deletion and repaint deadlines, without a GL context.
#include <gtest/gtest.h>

#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/textures.hpp"

using namespace velmoria::ui;

namespace {

// Kept outside the fake API because the factory owns that object and destroys it; the tests can
// still read the record afterwards. The tests below drive a TextureFactory through such fakes and
// check which calls reach the API, and when.
struct Calls {
    std::vector<uint32_t> destroyed;
    int created = 0, replaced = 0, resized = 0;
};

class FakeApi final : public TextureApi {
public:
    explicit FakeApi(Calls& c) : c_(c) {}
    // Names start at 101, so none is 0 and each created texture can be told apart.
    uint32_t create(int, int, const unsigned char*, TextureFilter) override { return ++c_.created + 100; }
    // The flag separates new pixels at the same size from a change of size.
    void replace(uint32_t, int, int, const unsigned char*, bool same) override { ++(same ? c_.replaced : c_.resized); }
    void destroy(uint32_t t) override { c_.destroyed.push_back(t); }

private:
    Calls& c_;
};

}  // namespace

TEST(Textures, DeletionWaitsForTheFrameToRender) {
    Calls calls;
    TextureFactory tf(std::make_unique<FakeApi>(calls));
    std::vector<unsigned char> px(8 * 8 * 4);
    tf.begin_frame(1);
    TextureHandle a = tf.create(8, 8, px, TextureFilter::Linear);
    TextureHandle b = tf.create(8, 8, px, TextureFilter::Nearest);
    EXPECT_EQ(tf.live(), 2u);
    tf.frame_rendered(1);

    tf.begin_frame(2);
    const uint32_t a_id = a.id;
    tf.release(a);  // frame 2 may already have drawn it
    EXPECT_FALSE(a);
    tf.release(a);  // a second release of the emptied handle does nothing
    // Reporting the older frame 1 must not free a texture released during frame 2.
    tf.frame_rendered(1);
    EXPECT_TRUE(calls.destroyed.empty());
    tf.frame_rendered(2);
    EXPECT_EQ(calls.destroyed, std::vector<uint32_t>{a_id});
    EXPECT_EQ(tf.live(), 1u);

    // The buffer holds 8 × 8 × 4 = 256 bytes. The first call keeps the size, the second shrinks to
    // 4 × 4 with 64 bytes, and 16 × 16 would need 1024, so it is refused and the handle stays at
    // 4.
    EXPECT_TRUE(tf.replace(b, 8, 8, px));
    EXPECT_TRUE(tf.replace(b, 4, 4, std::span(px).first(64)));
    EXPECT_EQ(calls.replaced, 1);
    EXPECT_EQ(calls.resized, 1);
    EXPECT_FALSE(tf.replace(b, 16, 16, px)) << "too few pixels for the size";
    EXPECT_EQ(b.width, 4);
}

// A GL name the driver hands out again after a deletion.
class ReusingApi final : public TextureApi {
public:
    // The same name every time, so only the version can distinguish two textures.
    uint32_t create(int, int, const unsigned char*, TextureFilter) override { return 7; }
    void replace(uint32_t, int, int, const unsigned char*, bool) override {}
    void destroy(uint32_t) override {}
};

TEST(Textures, TheVersionFollowsThePixelsAndTellsAReusedNameApart) {
    TextureFactory tf(std::make_unique<ReusingApi>());
    std::vector<unsigned char> px(4 * 4 * 4);
    // A handle built by hand with the name 7 is unknown to the factory until create has returned
    // that name.
    EXPECT_EQ(tf.version(TextureHandle{7, 4, 4}.im_id()), 0u) << "not made here";
    tf.begin_frame(1);
    TextureHandle t = tf.create(4, 4, px, TextureFilter::Linear);
    const uint64_t made = tf.version(t.im_id());
    EXPECT_NE(made, 0u);
    EXPECT_EQ(tf.version(t.im_id()), made);
    ASSERT_TRUE(tf.replace(t, 4, 4, px));
    const uint64_t replaced = tf.version(t.im_id());
    EXPECT_NE(replaced, made);
    tf.release(t);
    tf.frame_rendered(1);
    TextureHandle again = tf.create(4, 4, px, TextureFilter::Linear);
    ASSERT_EQ(again.id, 7u);
    // Compared with both earlier versions, since a cache that remembered either would otherwise
    // show old pixels.
    EXPECT_NE(tf.version(again.im_id()), replaced);
    EXPECT_NE(tf.version(again.im_id()), made);
    tf.release(again);
}

TEST(Textures, BadSizesMakeNoTexture) {
    Calls calls;
    TextureFactory tf(std::make_unique<FakeApi>(calls));
    std::vector<unsigned char> px(16);
    EXPECT_FALSE(tf.create(0, 4, px, TextureFilter::Linear));
    EXPECT_FALSE(tf.create(4, 4, px, TextureFilter::Linear));
    // The product of -1 and -1 is 1, for which 16 bytes would suffice, so the sides have to be
    // checked separately.
    EXPECT_FALSE(tf.create(-1, -1, px, TextureFilter::Linear));
    EXPECT_EQ(calls.created, 0);
}

TEST(Textures, PendingTexturesGoWithTheFactory) {
    Calls calls;
    {
        // The inner scope ends without any frame_rendered call, so the deletion can only come from
        // the factory's destructor.
        TextureFactory tf(std::make_unique<FakeApi>(calls));
        std::vector<unsigned char> px(4);
        TextureHandle t = tf.create(1, 1, px, TextureFilter::Linear);
        tf.release(t);
    }
    EXPECT_EQ(calls.destroyed.size(), 1u);
}

TEST(Repaint, EarliestRequestWins) {
    using namespace std::chrono;
    // The deadline is shared by the whole process; a cutoff an hour ahead drops whatever an
    // earlier test left.
    clear_repaint_deadline_before(steady_clock::now() + hours(1));
    EXPECT_FALSE(repaint_deadline().has_value());
    request_repaint_after(milliseconds(200));
    auto later = *repaint_deadline();
    request_repaint_after(milliseconds(16));
    auto sooner = *repaint_deadline();
    EXPECT_LT(sooner, later);
    request_repaint_after(milliseconds(500));
    EXPECT_EQ(*repaint_deadline(), sooner);
    // A cutoff just before the deadline keeps it, while one exactly equal to it clears it.
    clear_repaint_deadline_before(sooner - milliseconds(1));
    EXPECT_TRUE(repaint_deadline().has_value());
    clear_repaint_deadline_before(sooner);
    EXPECT_FALSE(repaint_deadline().has_value());
}
