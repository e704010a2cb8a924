/*
 * Looks up icons by name and size and reads their pixels to check what was painted. A lookup gives
 * a shared image holding a bitmap at single and at double scale, and repeated lookups give the
 * same object. A button remembers the key of its icon, so setting the same one again changes
 * nothing.
 */
#include "ZIconImages.h"

#include <QPushButton>

#include <gtest/gtest.h>

TEST(IconImages, CachedByNameAndSizeWithBothScales)
{
    ZIconImagePtr a = iconImageNamed("Image_CheckMark", 16);
    ASSERT_TRUE(a);
    // Compares pointers: the second lookup must return the cached object, not an equal copy.
    EXPECT_EQ(a, iconImageNamed("Image_CheckMark", 16));
    EXPECT_EQ(a->name, "Image_CheckMark-16");
    EXPECT_EQ(a->rep1x.size(), QSize(16, 16));
    EXPECT_EQ(a->rep2x.size(), QSize(32, 32));
    EXPECT_NE(a, iconImageNamed("Image_CheckMark", 17));
    EXPECT_EQ(iconImageNamed("Image_NoSuchIcon", 16), nullptr);
    // A failed lookup leaves no entry in the cache.
    EXPECT_EQ(cachedIconImage(iconCacheKey("Image_NoSuchIcon", 16)), nullptr);
    for (const char* name : {"Image_SizingScale", "Image_Reference", "Image_PullDownMini", "Image_FlashMode",
                             "Image_FlashMode-Hilited", "Image_FollowsFocus", "Image_FollowsFocus-Hilited",
                             "Image_TeXError", "Image_Exclamation", "Image_SplitIcon", "Image_SplitIcon-Close"}) {
        ZIconImagePtr icon = iconImageNamed(name, 16);
        ASSERT_TRUE(icon) << name;
        int painted = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                painted += qAlpha(icon->rep1x.pixel(x, y)) > 0;
        // More than 8 of the 256 pixels must be painted, which catches a known name that draws an
        // empty picture.
        EXPECT_GT(painted, 8) << name;
    }
}

TEST(IconImages, PullDownTopAndIndexMenuLines)
{
    const QImage pull = iconImageNamed("Image_PullDown", 16)->rep1x;
    EXPECT_EQ(qAlpha(pull.pixel(8, 4)), 0);
    EXPECT_GT(qAlpha(pull.pixel(8, 5)), 200);
    EXPECT_GT(qRed(pull.pixel(8, 6)), 0);  // the fill is grey, not black

    const QImage index = iconImageNamed("Image_IndexMenu", 16)->rep1x;
    EXPECT_EQ(qAlpha(index.pixel(1, 8)), 0);                                 // left of the page
    EXPECT_EQ(index.pixel(2, 8), QColor::fromRgbF(0.5f, 0.5f, 0.5f).rgb());  // frame
    EXPECT_EQ(index.pixel(5, 3), QColor::fromRgbF(0.2f, 0, 0.6f).rgb());     // first line
    // The lines are two pixels apart, at y 3, 5, 7, 9 and 11, so y 13 would hold a sixth and must
    // show the page colour.
    EXPECT_EQ(index.pixel(5, 11), QColor::fromRgbF(0.2f, 0, 0.6f).rgb());    // fifth line
    EXPECT_EQ(index.pixel(5, 4), QColor::fromRgbF(0.6f, 1, 1).rgb());        // between lines
    EXPECT_EQ(index.pixel(5, 13), QColor::fromRgbF(0.6f, 1, 1).rgb());       // no sixth
}

TEST(IconImages, ButtonIconSetOnce)
{
    QPushButton button;
    setButtonIcon(&button, "Image_Reference", 16);
    EXPECT_EQ(buttonIconName(&button), "Image_Reference-16");
    const qint64 key = button.icon().cacheKey();
    setButtonIcon(&button, "Image_Reference", 16);
    // QIcon gets a new cache key when it is replaced, so an equal key shows that the second call
    // left the icon alone.
    EXPECT_EQ(button.icon().cacheKey(), key);
    setButtonIcon(&button, "Image_Reference", 14);
    EXPECT_NE(button.icon().cacheKey(), key);
}
