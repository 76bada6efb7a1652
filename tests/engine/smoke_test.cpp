/*
 * Sends one command through GtpClient and expects a single reply line, its "=" status mark kept.
 */
#include "FakeEngine.h"
#include "engine/GtpClient.h"

#include <gtest/gtest.h>

TEST(Smoke, Name) {
    kivra::test::FakeEngine fake;
    kivra::GtpClient client(fake.command(), fake.parameters(), "", nullptr);
    auto reply = client.send("name");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], "= FakeEngine");
}
