/*
 * Turns the names of data files into paths. A relative name is joined to the data folder, which is
 * the one set by the caller or else "data" beside the running executable.
 */
#include "ofUtils.h"

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> dataFolderOverride;

fs::path runningExecutableFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the working directory stands in for the executable's folder.
    return error ? fs::current_path(error) : executable.parent_path();
}

const fs::path& dataFolder() {
    if (dataFolderOverride) {
        return *dataFolderOverride;
    }
    // Worked out once, on first use; a folder set later still wins, as it is checked first.
    static const fs::path folder = ofDataFolderBeside(runningExecutableFolder());
    return folder;
}

// Whether path's leading components are exactly prefix's.
bool beginsWith(const fs::path& path, const fs::path& prefix) {
    auto pathPart = path.begin();
    for (const fs::path& prefixPart : prefix) {
        if (prefixPart.empty()) {
            continue;  // the empty last component of a path ending in a separator
        }
        // Whole components are compared, so "data2/a.png" does not begin with "data".
        if (pathPart == path.end() || *pathPart != prefixPart) {
            return false;
        }
        ++pathPart;
    }
    return true;
}

}  // namespace

fs::path ofDataFolderBeside(const fs::path& executableFolder) {
    const fs::path joined = executableFolder / "data" / "";
    std::error_code error;
    const fs::path canonical = fs::canonical(joined, error);
    // canonical fails when the folder does not exist, and the plain joined path is then kept. The
    // empty last part puts back the trailing separator.
    return error ? joined : canonical / "";
}

std::string ofResolveDataPath(const std::string& path, const fs::path& folder,
                              const fs::path& workingDirectory) {
    const fs::path input(path);
    std::error_code error;
    if (input.is_absolute()) {
        const fs::path canonical = fs::canonical(input, error);
        return error ? path : canonical.string();
    }
    const fs::path folderFromWorkingDirectory = fs::relative(folder, workingDirectory, error);
    // Keeps a path that already leads to the data folder from getting it twice. With folder
    // /g/bin/data/ and working directory /g, "bin/data/a.png" is returned unchanged, while "a.png"
    // becomes "/g/bin/data/a.png".
    if (!error && !folderFromWorkingDirectory.empty() && folderFromWorkingDirectory != "." &&
        beginsWith(input, folderFromWorkingDirectory)) {
        return path;
    }
    return (folder / input).string();
}

std::string ofToDataPath(const std::string& path) {
    std::error_code error;
    const fs::path workingDirectory = fs::current_path(error);
    return ofResolveDataPath(path, dataFolder(), workingDirectory);
}

void ofSetDataPathRoot(const fs::path& folder) { dataFolderOverride = folder; }
