/*
 * Writes lines such as "[warning] module: message" and drops those below one level shared by the
 * whole process. The notice, warning and error helpers go through ofLog, which filters, picks the
 * stream and flushes.
 */
#include "ofLog.h"

#include <iostream>

namespace {
ofLogLevel currentLevel = OF_LOG_NOTICE;
}

void ofSetLogLevel(ofLogLevel level) { currentLevel = level; }

ofLogLevel ofGetLogLevel() { return currentLevel; }

std::string ofGetLogLevelName(ofLogLevel level) {
    // Each name is padded to seven characters, so the module names line up from one line to the
    // next.
    switch (level) {
    case OF_LOG_VERBOSE: return "verbose";
    case OF_LOG_NOTICE: return "notice ";
    case OF_LOG_WARNING: return "warning";
    case OF_LOG_ERROR: return " error ";
    case OF_LOG_FATAL_ERROR: return " fatal ";
    case OF_LOG_SILENT: return "silent ";
    }
    return "       ";
}

std::string ofFormatLogLine(ofLogLevel level, const std::string& module, const std::string& message) {
    return "[" + ofGetLogLevelName(level) + "] " + module + ": " + message;
}

void ofLog(ofLogLevel level, const std::string& module, const std::string& message) {
    // Relies on the enumerators' order; OF_LOG_SILENT is a setting only, so a message sent at that
    // level is dropped whatever currentLevel is.
    if (level < currentLevel || level == OF_LOG_SILENT) {
        return;
    }
    std::ostream& stream = level >= OF_LOG_ERROR ? std::cerr : std::cout;
    stream << ofFormatLogLine(level, module, message) << '\n' << std::flush;
}

void ofLogNotice(const std::string& module, const std::string& message) {
    ofLog(OF_LOG_NOTICE, module, message);
}

void ofLogWarning(const std::string& module, const std::string& message) {
    ofLog(OF_LOG_WARNING, module, message);
}

void ofLogError(const std::string& module, const std::string& message) {
    ofLog(OF_LOG_ERROR, module, message);
}
