#pragma once
// Reading what the machine logs: standard error of a block with chosen debug channels on.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/log.hpp"

namespace machine_test {

template <class F>
std::string captureLog(std::string_view channels, F&& body) {
    vantor::log::set_channels(channels);
    testing::internal::CaptureStderr();
    body();
    std::string text = testing::internal::GetCapturedStderr();
    vantor::log::set_channels("");
    return text;
}

inline std::size_t countOf(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace machine_test
