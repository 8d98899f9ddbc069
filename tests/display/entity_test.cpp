// Entities on a real window: the sprite they load, where it is drawn, the position line, and what
// copies and moves carry.
#include "Entity.h"
#include "ofUtils.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

namespace fs = std::filesystem;

namespace {

// The game keeps its zombies by value in a vector, which must be able to copy or move them as it
// grows.
static_assert(std::is_copy_constructible_v<Entity>);
static_assert(std::is_move_constructible_v<Entity>);
// With no virtual functions, a call through an Entity reference runs Entity's own code, and a
// derived object must not be deleted through an Entity pointer.
static_assert(!std::is_polymorphic_v<Entity>);

// The first line comes from load and the other two from resize, which the constructor calls even
// when the load has failed.
const std::string missingSpriteErrors =
    "[ error ] ofImage: loadImage(): couldn't load image from \"img.jpg\"\n"
    "[ error ] ofImage: getBmpFromPixels(): unable to get FIBITMAP from ofPixels\n"
    "[ error ] ofImage: putBmpIntoPixels(): unable to set ofPixels from FIBITMAP\n";
// Expected on standard output, ahead of the position line, while the errors above are expected on
// standard error.
const std::string unallocatedWarning = "[warning] ofGLRenderer: drawing an unallocated texture\n";

class EntityTest : public testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one window and one data folder. mkdtemp
    // fills in the pattern in place, and appending "" gives the path a trailing separator.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/entity-data-XXXXXX";
        dataFolder = fs::path(mkdtemp(pattern)) / "";
        fs::copy_file(fs::path(SPRITE_FILE), dataFolder / "img.jpg");
        fs::create_directory(dataFolder / "empty");
        ofSetDataPathRoot(dataFolder);
        window = new TestWindow();
    }
    static void TearDownTestSuite() {
        delete window;
        fs::remove_all(dataFolder);
    }
    // Clears what the previous test drew. A failed assertion here keeps the test's body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(window->ready);
        window->beginFrame();
    }

    // Whether the frame shows exactly the sprite's pixels with their top-left corner at (x, y),
    // clipped to the window, and the background around it.
    static void expectSpriteAt(const ofImage& sprite, int x, int y) {
        const ofPixels& pixels = sprite.getPixels();
        ASSERT_EQ(pixels.getNumChannels(), 3);
        const std::vector<unsigned char> frame = window->region(0, 0, TestWindow::width, TestWindow::height);
        int mismatches = 0;
        for (int row = 0; row < TestWindow::height; ++row) {
            for (int column = 0; column < TestWindow::width; ++column) {
                const unsigned char* shown = &frame[(row * TestWindow::width + column) * 3];
                // The 50 must match spriteSize in Entity.cpp. With the corner at (-5, -3), window
                // pixel (0, 0) is inside and is compared with the sprite's column 5, row 3.
                const bool inside = column >= x && column < x + 50 && row >= y && row < y + 50;
                const unsigned char* expected =
                    inside ? pixels.getRow(row - y) + (column - x) * 3 : nullptr;
                for (int channel = 0; channel < 3; ++channel) {
                    const int want = inside ? expected[channel] : background[channel];
                    // The count rises only on a mismatch, because && stops at the first false
                    // operand. Only the first five are reported one by one, but all of them count
                    // in the final check.
                    if (shown[channel] != want && ++mismatches <= 5) {
                        ADD_FAILURE() << "pixel (" << column << ", " << row << ") channel " << channel << " is "
                                      << int(shown[channel]) << ", not " << want;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    static fs::path dataFolder;
    static TestWindow* window;
};

fs::path EntityTest::dataFolder;
TestWindow* EntityTest::window = nullptr;

TEST_F(EntityTest, LoadsTheSpriteSilently) {
    OutputCapture capture;
    const Entity entity(1, 1, true, "img.jpg");
    capture.stop();
    EXPECT_EQ(capture.outText(), "");
    EXPECT_EQ(capture.errText(), "");
    EXPECT_EQ(entity.imagePath, "img.jpg");
    EXPECT_EQ(entity.image.getWidth(), 50);
    EXPECT_EQ(entity.image.getHeight(), 50);
    EXPECT_EQ(entity.image.getTexture().getWidth(), 50);
    EXPECT_EQ(entity.image.getTexture().getHeight(), 50);
}

TEST_F(EntityTest, DrawsAtItsPositionAndWritesItsLine) {
    struct Case {
        int x, y;
        const char* line;
    };
    // Loaded once and copied for each case, so the cases vary the position without decoding the
    // file again.
    const Entity loaded(0, 0, true, "img.jpg");
    // The negative positions cover sprites cut off by the left and top edges, and a minus sign
    // right after the separator.
    for (const Case& c : {Case{1, 1, "1 - 1\n"}, Case{0, 0, "0 - 0\n"}, Case{700, 460, "700 - 460\n"},
                          Case{-5, -3, "-5 - -3\n"}, Case{-30, 445, "-30 - 445\n"}}) {
        SCOPED_TRACE(c.line);
        Entity entity(loaded);
        entity.x = c.x;
        entity.y = c.y;
        // Without a new frame the sprite of the previous case would still be showing and would
        // fail the background check.
        window->beginFrame();
        OutputCapture capture;
        entity.display();
        // The line is there without anyone else flushing: display flushes it itself.
        const std::string written = capture.outText();
        capture.stop();
        EXPECT_EQ(written, c.line);
        EXPECT_EQ(capture.errText(), "");
        expectSpriteAt(entity.image, c.x, c.y);
    }
}

TEST_F(EntityTest, MissingSpriteIsLoggedAndTheEntityGoesOn) {
    // This folder exists but holds no img.jpg. The data root is shared by the whole suite, so it
    // is set back below before the expectations run.
    ofSetDataPathRoot(dataFolder / "empty" / "");
    OutputCapture capture;
    const Entity entity(1, 1, true, "img.jpg");
    // Taken before the first display, to tell what the constructor writes from what drawing
    // writes.
    const std::string constructionOut = capture.outText();
    const std::string constructionErr = capture.errText();
    entity.display();
    entity.display();
    capture.stop();
    ofSetDataPathRoot(dataFolder);
    EXPECT_EQ(constructionOut, "");
    EXPECT_EQ(constructionErr, missingSpriteErrors);
    // Each display of an entity without a picture repeats the warning and still writes its
    // position.
    EXPECT_EQ(capture.outText(), unallocatedWarning + "1 - 1\n" + unallocatedWarning + "1 - 1\n");
    // Still the constructor's three lines only: drawing adds nothing to standard error.
    EXPECT_EQ(capture.errText(), missingSpriteErrors);
    EXPECT_FALSE(entity.image.isAllocated());
}

TEST_F(EntityTest, EmptyPathLoadsNothing) {
    OutputCapture capture;
    // An empty path returns before both load and resize, so none of the missing sprite's error
    // lines appear.
    const Entity entity(3, 4, true, "");
    const std::string constructionOutput = capture.outText() + capture.errText();
    entity.display();
    capture.stop();
    EXPECT_EQ(constructionOutput, "");
    EXPECT_EQ(capture.outText(), unallocatedWarning + "3 - 4\n");
    EXPECT_EQ(capture.errText(), "");
}

// The visibility check comes before drawing and printing, so even the entity without a picture
// gives no unallocated-texture warning.
TEST_F(EntityTest, HiddenEntityDoesNothing) {
    const Entity loaded(10, 10, false, "img.jpg");
    const Entity empty(10, 10, false, "");
    OutputCapture capture;
    loaded.display();
    empty.display();
    capture.stop();
    EXPECT_EQ(capture.outText(), "");
    EXPECT_EQ(capture.errText(), "");
    // The sprite would cover (10, 10) to (59, 59), so these two points are its corner and a point
    // within it.
    EXPECT_EQ(window->pixel(10, 10), background);
    EXPECT_EQ(window->pixel(30, 30), background);
}

// A copy shares the original's texture (the same pixels), and its end leaves it to the original.
TEST_F(EntityTest, CopyDrawsTheSamePictureThroughTheSameTexture) {
    const Entity original(20, 30, true, "img.jpg");
    {
        const Entity copy(original);
        EXPECT_EQ(copy.imagePath, "img.jpg");
        EXPECT_EQ(copy.image.getTexture().getTextureId(), original.image.getTexture().getTextureId());
        OutputCapture capture;
        copy.display();
        capture.stop();
        EXPECT_EQ(capture.outText(), "20 - 30\n");
        // Compares what the copy drew with the original's pixels, which shows that both hold the
        // same picture.
        expectSpriteAt(original.image, 20, 30);
    }
    // The copy has been destroyed by now; a new frame makes sure that the sprite found below was
    // drawn by the original.
    window->beginFrame();
    OutputCapture capture;
    original.display();
    capture.stop();
    expectSpriteAt(original.image, 20, 30);
}

TEST_F(EntityTest, MovedFromEntityKeepsPositionAndSprite) {
    Entity source(40, 50, true, "img.jpg");
    // Entity declares no move constructor, so the implicit one moves member by member: the
    // integers are copied, the path is emptied, and the image, as checked below, stays allocated
    // in the source.
    const Entity moved(std::move(source));
    EXPECT_EQ(moved.imagePath, "img.jpg");
    EXPECT_TRUE(source.imagePath.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.x, 40);
    EXPECT_EQ(source.y, 50);
    ASSERT_TRUE(source.image.isAllocated());
    EXPECT_EQ(source.image.getPixels().size(), moved.image.getPixels().size());
    OutputCapture capture;
    // The source still draws and prints although its path is empty, since display never reads
    // imagePath.
    source.display();
    capture.stop();
    EXPECT_EQ(capture.outText(), "40 - 50\n");
    expectSpriteAt(moved.image, 40, 50);
}

TEST_F(EntityTest, CopyOfAnEmptySpriteLogsOnlyWhenDisplayed) {
    const Entity empty(5, 6, true, "");
    OutputCapture capture;
    // Copying an image that holds no picture writes nothing; the warning comes only with the draw.
    const Entity copy(empty);
    const std::string copyOutput = capture.outText() + capture.errText();
    copy.display();
    capture.stop();
    EXPECT_EQ(copyOutput, "");
    EXPECT_EQ(capture.outText(), unallocatedWarning + "5 - 6\n");
}

}  // namespace
