// The application's data folder and the lookup of paths in it.
#pragma once

#include <filesystem>
#include <string>

// The data folder for an application whose executable sits in executableFolder: data/ beside it,
// canonical when it exists, as joined otherwise.
std::filesystem::path ofDataFolderBeside(const std::filesystem::path& executableFolder);

// Resolves a path against a data folder: an absolute path is made canonical (unchanged when that
// fails); a relative one is joined to the data folder, unless it already begins with the data
// folder's path as seen from workingDirectory.
std::string ofResolveDataPath(const std::string& path, const std::filesystem::path& dataFolder,
                              const std::filesystem::path& workingDirectory);

// Resolves a path against the running application's data folder, found once on first use.
std::string ofToDataPath(const std::string& path);

// Replaces the data folder that ofToDataPath uses.
void ofSetDataPathRoot(const std::filesystem::path& dataFolder);
