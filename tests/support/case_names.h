// Names for the cases of a parameterised test, taken from each case's own
// `name`, so that ctest lists "Suite.Test/TheCase" instead of an index or a
// dump of the case's bytes. GoogleTest accepts only letters, digits and '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testing_support {

inline std::string CaseNameOf(const std::string& text) {
    std::string n = text;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// The name generator: INSTANTIATE_TEST_SUITE_P(Group, Suite, Values(...), CaseName{}).
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseNameOf(std::string(info.param.name));
    }
};

} // namespace testing_support
