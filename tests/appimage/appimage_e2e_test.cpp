#include <gtest/gtest.h>
TEST(AppImage, Placeholder) {}
