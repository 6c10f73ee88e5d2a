// The one way parameterised tests are named: after the `name` field of their
// case, so a failure names the row it came from.
//
//   INSTANTIATE_TEST_SUITE_P(Names, SplitPathTest, testing::ValuesIn(cases), case_name<SplitCase>);
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return std::string(info.param.name);
}
