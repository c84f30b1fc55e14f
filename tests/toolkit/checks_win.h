// Checks of the tests' own that say what they saw when they fail.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/text_win.h"

namespace toolkit {

inline testing::AssertionResult Contains(const std::wstring& text, const std::wstring& part) {
    if (text.find(part) != std::wstring::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "'" << EscapedUtf8(text) << "' lacks '" << EscapedUtf8(part) << "'";
}

}  // namespace toolkit
