// The kit's log: one flushed line per entry, "[level] module: message".
// Notices and warnings go to standard output, errors to standard error.
#pragma once

#include <string>

enum ofLogLevel : int {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT,
};

void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();

// The level's name in a field of seven characters, as it appears between the brackets.
std::string ofGetLogLevelName(ofLogLevel level);

// The whole line for an entry, without its line feed.
std::string ofFormatLogLine(ofLogLevel level, const std::string& module, const std::string& message);

void ofLog(ofLogLevel level, const std::string& module, const std::string& message);
void ofLogNotice(const std::string& module, const std::string& message);
void ofLogWarning(const std::string& module, const std::string& message);
void ofLogError(const std::string& module, const std::string& message);
