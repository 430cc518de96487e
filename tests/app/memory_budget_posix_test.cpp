// The default memory budget: half of what the process may take, and never
// less than the smallest budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sys/resource.h>
#include <unistd.h>

#include "app/memory_budget.h"
#include "child_process.h"

namespace {

// Sets the soft limit of a resource for the life of the object.
class SoftLimit {
public:
    SoftLimit(int resource, std::uint64_t bytes) : resource_(resource)
    {
        getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        applied_ = (saved_.rlim_max == RLIM_INFINITY || lowered.rlim_cur <= saved_.rlim_max) &&
                   setrlimit(resource_, &lowered) == 0;
    }
    ~SoftLimit() { setrlimit(resource_, &saved_); }
    SoftLimit(const SoftLimit&) = delete;
    SoftLimit& operator=(const SoftLimit&) = delete;

    bool Applied() const { return applied_; }

private:
    int resource_;
    rlimit saved_{};
    bool applied_ = false;
};

std::uint64_t HalfOfPhysicalMemory()
{
    return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 2;
}

TEST(DefaultMemoryBudget, IsHalfOfTheSmallestCeilingAndAtLeastTheSmallestBudget)
{
    const std::uint64_t unlimited = std::max(HalfOfPhysicalMemory(), PKG::kSmallestMemoryBudget);
    EXPECT_LE(PKG::DefaultMemoryBudget(), unlimited);
    EXPECT_GE(PKG::DefaultMemoryBudget(), PKG::kSmallestMemoryBudget);
    // Lowering a limit under a running sanitizer would starve its own
    // mappings, which the data limit counts.
    if (kravel::testing::IsSanitizerBuild()) GTEST_SKIP() << "no limits are lowered under sanitizers";
    // The limits hold only while the budget is computed, which allocates
    // nothing.
    const struct {
        std::uint64_t addressSpace;
        std::uint64_t data;
        std::uint64_t expected;
    } cases[] = {
        {1ull << 30, 0, std::min<std::uint64_t>(512ull << 20, unlimited)},
        {0, 768ull << 20, std::min<std::uint64_t>(384ull << 20, unlimited)},
        {1ull << 30, 768ull << 20, std::min<std::uint64_t>(384ull << 20, unlimited)},
        // Half of 100 MiB is less than the smallest budget.
        {0, 100ull << 20, PKG::kSmallestMemoryBudget},
    };
    for (const auto& c : cases) {
        std::uint64_t budget = 0;
        bool applied = true;
        {
            const SoftLimit addressSpace(RLIMIT_AS, c.addressSpace ? c.addressSpace : RLIM_INFINITY);
            const SoftLimit data(RLIMIT_DATA, c.data ? c.data : RLIM_INFINITY);
            applied = addressSpace.Applied() && data.Applied();
            budget = PKG::DefaultMemoryBudget();
        }
        if (!applied) continue;
        EXPECT_EQ(budget, c.expected) << "address space " << c.addressSpace << ", data " << c.data;
    }
}

}  // namespace
