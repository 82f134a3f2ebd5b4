/* No operation makes more register accesses than its algorithm needs. */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "null_measure.h"

namespace {

class AccessCount : public ::testing::TestWithParam<size_t> {};

TEST_P(AccessCount, StaysWithinWhatTheAlgorithmNeeds)
{
    const bench::Operation &op = bench::operations()[GetParam()];
    nullhost::Counts c = bench::countImports(op);
    EXPECT_LE(c.writes, op.required.writes) << op.name;
    EXPECT_LE(c.reads, op.required.allReads()) << op.name;
    /* An operation that answered before reaching the board would pass the
     * bounds without being measured. */
    if (op.required.allReads() + op.required.writes > 0) {
        EXPECT_GT(c.accesses(), 0u) << op.name << " made no access";
    }
}

std::string operationName(const ::testing::TestParamInfo<size_t> &info)
{
    std::string name;
    for (char ch : bench::operations()[info.param].name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Operations, AccessCount, ::testing::Range<size_t>(0, bench::operations().size()),
                         operationName);

} // namespace
