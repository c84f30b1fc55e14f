// The holder of the port's table of the posts it passes answers on to: a
// renewal keeps a grant, a lapsed one goes, and a full table of live grants
// takes no more.
#include <gtest/gtest.h>

#include <vector>

#include "ipmsg/relay.h"

using namespace ipmsg;

namespace {

Endpoint Post(std::uint16_t port) { return Endpoint{0x7F000001, port}; }

TEST(RelayGrants, ARenewalKeepsAGrantThatWouldHaveLapsed) {
    RelayGrants grants;
    ASSERT_TRUE(grants.Grant(Post(5000), 100));
    ASSERT_TRUE(grants.Grant(Post(5001), 100));
    EXPECT_TRUE(grants.Grant(Post(5000), 100 + RelayRenewSeconds));
    const std::uint64_t later = 100 + RelayGrantSeconds + 1;
    EXPECT_EQ(grants.Live(later), std::vector<Endpoint>{Post(5000)}) << "renewed, the other lapsed";
    EXPECT_TRUE(grants.Live(later + RelayGrantSeconds).empty());
}

// A post that says it is done is live no more, at once: the holder waiting
// for its relayed posts need not wait out the grant.
TEST(RelayGrants, APostThatIsDoneGoesAtOnce) {
    RelayGrants grants;
    ASSERT_TRUE(grants.Grant(Post(5000), 100));
    ASSERT_TRUE(grants.Grant(Post(5001), 100));
    grants.Release(Post(5000));
    EXPECT_EQ(grants.Live(101), std::vector<Endpoint>{Post(5001)});
    grants.Release(Post(5001));
    EXPECT_FALSE(grants.AnyLive(101));
    grants.Release(Post(5002));
    EXPECT_TRUE(grants.Grant(Post(5000), 102)) << "and may be granted again";
}

TEST(RelayGrants, AFullTableTakesNoMoreUntilAGrantLapses) {
    RelayGrants grants;
    for (std::uint16_t i = 0; i < MaxRelayPosts; ++i) ASSERT_TRUE(grants.Grant(Post(6000 + i), 10 + i));
    EXPECT_FALSE(grants.Grant(Post(7000), 30));
    EXPECT_TRUE(grants.Grant(Post(6001), 30)) << "a post that has its grant renews it";
    EXPECT_EQ(grants.Live(30).size(), MaxRelayPosts);
    // The first grant (at 10) has lapsed: room for one.
    EXPECT_TRUE(grants.Grant(Post(7000), 10 + RelayGrantSeconds + 1));
    EXPECT_FALSE(grants.Grant(Post(7001), 10 + RelayGrantSeconds + 1));
    EXPECT_EQ(grants.Live(10 + RelayGrantSeconds + 1).size(), MaxRelayPosts);
}

}  // namespace
