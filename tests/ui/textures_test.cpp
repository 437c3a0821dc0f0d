// Deferred texture deletion and repaint deadlines, without a GL context.
#include <gtest/gtest.h>

#include "ui/repaint.hpp"
#include "ui/textures.hpp"

using namespace velmoria::ui;

namespace {

// Kept outside the fake, which the factory owns and destroys, so a test can still read the record
// after the factory has gone. It must therefore be declared before the factory.
struct Calls {
    std::vector<uint32_t> destroyed;
    int created = 0, replaced = 0, resized = 0;
};

class FakeApi final : public TextureApi {
public:
    explicit FakeApi(Calls& c) : c_(c) {}
    // The first id is 101, so an id cannot be mistaken for one of the small counts.
    uint32_t create(int, int, const unsigned char*, TextureFilter) override { return ++c_.created + 100; }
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
    // The release empties the handle at once, but the deletion is tied to frame 2, the current
    // one. A late report for frame 1 must not trigger it.
    tf.release(a);  // frame 2 may already have drawn it
    EXPECT_FALSE(a);
    tf.release(a);  // a second release of the emptied handle does nothing
    tf.frame_rendered(1);
    EXPECT_TRUE(calls.destroyed.empty());
    tf.frame_rendered(2);
    EXPECT_EQ(calls.destroyed, std::vector<uint32_t>{a_id});
    EXPECT_EQ(tf.live(), 1u);

    EXPECT_TRUE(tf.replace(b, 8, 8, px));
    // 4 x 4 pixels of 4 bytes are exactly 64 bytes. The new size makes this a resize instead of a
    // replacement in place.
    EXPECT_TRUE(tf.replace(b, 4, 4, std::span(px).first(64)));
    EXPECT_EQ(calls.replaced, 1);
    EXPECT_EQ(calls.resized, 1);
    // 16 x 16 needs 1024 bytes and px has 256. The failed call leaves the handle as it was, so its
    // width is still 4.
    EXPECT_FALSE(tf.replace(b, 16, 16, px)) << "too few pixels for the size";
    EXPECT_EQ(b.width, 4);
}

TEST(Textures, BadSizesMakeNoTexture) {
    Calls calls;
    TextureFactory tf(std::make_unique<FakeApi>(calls));
    std::vector<unsigned char> px(16);
    EXPECT_FALSE(tf.create(0, 4, px, TextureFilter::Linear));
    EXPECT_FALSE(tf.create(4, 4, px, TextureFilter::Linear));
    // Two negative sides multiply to a positive 4 bytes, which px could supply, so the sign of
    // each side has to be checked and not just the product.
    EXPECT_FALSE(tf.create(-1, -1, px, TextureFilter::Linear));
    EXPECT_EQ(calls.created, 0);
}

// No frame is ever reported as rendered here, so it is the factory's destructor that deletes the
// waiting texture.
TEST(Textures, PendingTexturesGoWithTheFactory) {
    Calls calls;
    {
        TextureFactory tf(std::make_unique<FakeApi>(calls));
        std::vector<unsigned char> px(4);
        TextureHandle t = tf.create(1, 1, px, TextureFilter::Linear);
        tf.release(t);
    }
    EXPECT_EQ(calls.destroyed.size(), 1u);
}

TEST(Repaint, EarliestRequestWins) {
    using namespace std::chrono;
    // The deadline is shared by the whole process; this drops whatever an earlier test left, up to
    // an hour ahead.
    clear_repaint_deadline_before(steady_clock::now() + hours(1));
    EXPECT_FALSE(repaint_deadline().has_value());
    request_repaint_after(milliseconds(200));
    auto later = *repaint_deadline();
    request_repaint_after(milliseconds(16));
    auto sooner = *repaint_deadline();
    EXPECT_LT(sooner, later);
    request_repaint_after(milliseconds(500));
    EXPECT_EQ(*repaint_deadline(), sooner);
    clear_repaint_deadline_before(sooner - milliseconds(1));
    EXPECT_TRUE(repaint_deadline().has_value());
    // The limit is inclusive: a deadline equal to the given time is cleared, while 1 ms earlier it
    // was kept.
    clear_repaint_deadline_before(sooner);
    EXPECT_FALSE(repaint_deadline().has_value());
}
