#include "validation/cidr.h"

#include <gtest/gtest.h>

namespace plivex::validation {
namespace {

TEST(ParseCIDRTest, AcceptsWhatTheFormAllows) {
  struct Case {
    std::string_view text;
    int prefix_length;
    bool is_ipv4;
  };
  const Case cases[] = {
      {"10.0.0.0/8", 8, true},
      {"10.0.0.1/8", 8, true},  // host bits are allowed
      {"0.0.0.0/0", 0, true},
      {"255.255.255.255/32", 32, true},
      {"192.168.1.0/024", 24, true},  // the prefix is digits alone, zeros included
      {"2001:db8::/32", 32, false},
      {"::/0", 0, false},
      {"::1/128", 128, false},
      {"1:2:3:4:5:6:7:8/64", 64, false},
      {"::ffff:10.0.0.1/104", 104, false},
      {"1:2:3:4:5:6:1.2.3.4/96", 96, false},
      {"1::1.2.3.4/96", 96, false},
      {"ABCD:ef01::/16", 16, false},
      {"0001:0002::/16", 16, false},
      {"0000000000001::/8", 8, false},  // leading zeros in a group are fine
      {"::ffff:1.2.3.4/33", 33, false},  // a dotted quad tail keeps the IPv6 limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Network> network = ParseCIDR(c.text);
    ASSERT_TRUE(network.has_value()) << network.error().message();
    EXPECT_EQ(c.prefix_length, network->prefix_length);
    EXPECT_EQ(c.is_ipv4, network->is_ipv4);
  }
}

TEST(ParseCIDRTest, KeepsTheAddress) {
  Result<Network> v4 = ParseCIDR("10.1.2.3/8");
  ASSERT_TRUE(v4.has_value());
  EXPECT_EQ((std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 1, 2, 3}), v4->address);
  Result<Network> v6 = ParseCIDR("2001:db8::7/48");
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ((std::array<std::uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}), v6->address);
}

TEST(ParseCIDRTest, RefusesEverythingElse) {
  const std::string_view cases[] = {
      "10.0.0.0",            // no prefix length
      "10.0.0.0/",           // empty prefix
      "10.0.0.0/33",         // too long for IPv4
      "::/129",              // too long for IPv6
      "10.0.0.0/+8",         // digits only
      "10.0.0.0/8 ",         // nothing after the digits
      "10.0.0.0/-1",
      "010.0.0.0/8",         // leading zero
      "10.00.0.0/8",
      "256.0.0.0/8",
      "10.0.0/8",            // three parts
      "10.0.0.0.0/8",
      "1:2:3:4:5:6:7:8:9/64",
      "1::2::3/64",          // two ellipses
      "1:2:3:4:5:6:7::8/64", // an ellipsis standing for no group
      "1:2:3:4:5:6:7/64",    // too few groups
      "12345:1::/64",        // group too big
      "::1.2.3/96",
      "1:2:3:4:5:1.2.3.4/96",  // dotted quad in the wrong place
      "fe80::1%eth0/64",     // zones are not ranges
      "/8",
      "",
      "10.0.0.0/99999999999999999999",
      " 10.0.0.0/8",
      "1:/8",
      ":1::/8",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    Result<Network> network = ParseCIDR(text);
    ASSERT_FALSE(network.has_value());
    EXPECT_EQ("invalid CIDR address: " + std::string(text), network.error().message());
    EXPECT_EQ(ErrorKind::kInvalid, network.error().kind());
  }
}

}  // namespace
}  // namespace plivex::validation
