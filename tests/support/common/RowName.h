// SPDX-License-Identifier: Apache-2.0
// The name a row of a parameterised table gives its test: the row's `name`, with every
// character GoogleTest does not allow in a test name ('-', '.', ' ', ...) made '_'.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline std::string TestNameOf(std::string name) {
    for (char& c : name) {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed)
            c = '_';
    }
    return name;
}

// For INSTANTIATE_TEST_SUITE_P's last argument.
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return TestNameOf(info.param.name);
    }
};

}  // namespace testsupport
