// The data folder beside the executable and the lookup of paths in it.
#include "ofUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a new folder of its own under /tmp and removes it with all its contents
// afterwards.
class DataPathTest : public testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the name it chose
        // over the X's.
        char pattern[] = "/tmp/data-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The expected paths are built from root and compared with canonical results, so a link in
        // the way to the temporary folder would make them differ.
        root = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(root); }

    static void touch(const fs::path& file) { std::ofstream(file) << "x"; }

    fs::path root;
};

TEST_F(DataPathTest, DataFolderBesideTheExecutable) {
    fs::create_directories(root / "app" / "data");
    // The empty last part adds a closing separator, and paths compare by their parts: "data"
    // without it would not be equal.
    EXPECT_EQ(ofDataFolderBeside(root / "app"), root / "app" / "data" / "");
}

TEST_F(DataPathTest, DataFolderIsMadeCanonical) {
    fs::create_directories(root / "real" / "data");
    fs::create_directory_symlink(root / "real", root / "link");
    fs::create_directories(root / "app");
    // The link is made before the folder it points to, which is allowed; the target only has to
    // exist by the time of the lookup. Here data itself is the link, while in the first
    // expectation the folder around it is.
    fs::create_directory_symlink(root / "elsewhere", root / "app" / "data");
    fs::create_directories(root / "elsewhere");
    EXPECT_EQ(ofDataFolderBeside(root / "link"), root / "real" / "data" / "");
    EXPECT_EQ(ofDataFolderBeside(root / "app"), root / "elsewhere" / "");
}

TEST_F(DataPathTest, MissingDataFolderIsUsedAsJoined) {
    fs::create_directories(root / "app");
    EXPECT_EQ(ofDataFolderBeside(root / "app"), root / "app" / "data" / "");
    // Here even the folder around data is missing, and the result is still the joined path, not an
    // error.
    EXPECT_EQ(ofDataFolderBeside(root / "nowhere"), root / "nowhere" / "data" / "");
}

TEST_F(DataPathTest, RelativePaths) {
    fs::create_directories(root / "app" / "data");
    const fs::path data = root / "app" / "data" / "";
    struct Case {
        const char* path;
        fs::path workingDirectory;
        std::string expected;
    };
    // No picture is created, so these results come from the paths alone. From root,
    // "app/data/img.jpg" already leads into the data folder; joining it would give
    // "app/data/app/data/img.jpg". A bare "img.jpg" is joined even when the working directory is
    // the data folder, and an empty path gives the folder itself.
    for (const Case& c : {
             Case{"img.jpg", root, (data / "img.jpg").string()},
             Case{"sub/img.jpg", root, (data / "sub/img.jpg").string()},
             // Already in the data folder as seen from the working directory: used unchanged.
             Case{"app/data/img.jpg", root, "app/data/img.jpg"},
             Case{"data/img.jpg", root / "app", "data/img.jpg"},
             // A name that only starts with the same letters is not in the data folder.
             Case{"app/database/img.jpg", root, (data / "app/database/img.jpg").string()},
             Case{"img.jpg", data, (data / "img.jpg").string()},
             Case{"", root, data.string()},
         }) {
        EXPECT_EQ(ofResolveDataPath(c.path, data, c.workingDirectory), c.expected)
            << c.path << " from " << c.workingDirectory;
    }
}

TEST_F(DataPathTest, AbsolutePathsAreMadeCanonicalWhenTheyExist) {
    fs::create_directories(root / "pictures");
    touch(root / "pictures" / "img.jpg");
    fs::create_directory_symlink(root / "pictures", root / "shortcut");
    const fs::path data = root / "data" / "";
    EXPECT_EQ(ofResolveDataPath((root / "shortcut" / "img.jpg").string(), data, root),
              (root / "pictures" / "img.jpg").string());
    EXPECT_EQ(ofResolveDataPath((root / "pictures" / ".." / "pictures" / "img.jpg").string(), data, root),
              (root / "pictures" / "img.jpg").string());
    // Nothing exists there, so the text comes back as it was given, with the link and the ".."
    // still in it.
    const std::string missing = (root / "shortcut" / ".." / "missing.jpg").string();
    EXPECT_EQ(ofResolveDataPath(missing, data, root), missing);
}

TEST_F(DataPathTest, ToDataPathUsesTheDataFolderSet) {
    fs::create_directories(root / "data");
    // The other tests pass the data folder as an argument; ofToDataPath() takes none and depends
    // on this earlier call.
    ofSetDataPathRoot(root / "data" / "");
    EXPECT_EQ(ofToDataPath("img.jpg"), (root / "data" / "img.jpg").string());
}

}  // namespace
