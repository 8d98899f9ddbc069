#pragma once

#include <string>

// A text message sent to the application.
struct ofMessage {
    std::string message;
};
