// kessa-anim's one way to stop: the message, without the "kessa-anim: "
// that main puts before it.
#pragma once

#include <stdexcept>
#include <string>

class AnimError : public std::runtime_error {
public:
    explicit AnimError(const std::string& message) : std::runtime_error(message) {}
};
