// Network port names: which names are network ports, what they are made
// of, and that a malformed one is refused as a port name without any
// network traffic.

#include <gtest/gtest.h>

#include "line/SerialLine.h"
#include "line/network/NetworkName.h"

namespace orvik {
namespace {

TEST(NetworkName, SplitsTheTwoFormsIntoProtocolHostAndPort) {
  const struct {
    std::string name;
    NetworkProtocol protocol;
    std::string host;
    bool numeric;
    std::uint16_t port;
  } cases[] = {
      {"rfc2217://station.example.org:2217", NetworkProtocol::Rfc2217, "station.example.org", false, 2217},
      {"socket://192.168.1.20:4001", NetworkProtocol::RawTcp, "192.168.1.20", true, 4001},
      {"RFC2217://mast-3:1", NetworkProtocol::Rfc2217, "mast-3", false, 1},
      {"Socket://localhost:65535", NetworkProtocol::RawTcp, "localhost", false, 65535},
      {"rfc2217://[::1]:7000", NetworkProtocol::Rfc2217, "::1", true, 7000},
      {"rfc2217://[fe80::2a0:c9ff:fe12:3456]:7000", NetworkProtocol::Rfc2217, "fe80::2a0:c9ff:fe12:3456", true, 7000},
      {"socket://[2001:db8:0:0:0:0:0:1]:80", NetworkProtocol::RawTcp, "2001:db8:0:0:0:0:0:1", true, 80},
      {"socket://[::ffff:10.0.0.1]:80", NetworkProtocol::RawTcp, "::ffff:10.0.0.1", true, 80},
      {"socket://[::]:80", NetworkProtocol::RawTcp, "::", true, 80},
      {"rfc2217://0.0.0.0:9", NetworkProtocol::Rfc2217, "0.0.0.0", true, 9},
      {"rfc2217://3com.example:9", NetworkProtocol::Rfc2217, "3com.example", false, 9},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(IsNetworkPortName(c.name)) << c.name;
    const std::optional<NetworkName> parsed = ParseNetworkName(c.name);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->Protocol, c.protocol) << c.name;
    EXPECT_EQ(parsed->Host, c.host) << c.name;
    EXPECT_EQ(parsed->Numeric, c.numeric) << c.name;
    EXPECT_EQ(parsed->Port, c.port) << c.name;
  }
}

TEST(NetworkName, RefusesEverythingElseAfterTheScheme) {
  const std::string refused[] = {
      "rfc2217://",
      "rfc2217://host",   // no port
      "rfc2217://host:",  // empty port
      "rfc2217://:2217",  // no host
      "rfc2217://host:0",
      "rfc2217://host:65536",
      "rfc2217://host:02217",
      "rfc2217://host:22a",
      "rfc2217://host:2217/",  // anything after the port
      "rfc2217://host:2217?logging=debug",
      "rfc2217://host:2217 ",
      "rfc2217://user@host:2217",
      "rfc2217://ho_st:2217",
      "rfc2217://-host:2217",
      "rfc2217://host-:2217",
      "rfc2217://a..b:2217",
      "rfc2217://host.:2217",
      "rfc2217://" + std::string(64, 'a') + ":2217",  // a label longer than 63
      "rfc2217://\xF1\xF2\xE0\xED\xF6\xE8\xFF:2217",  // Cyrillic, CP1251
      std::string("rfc2217://host\0x:2217", 21),
      "socket://256.1.1.1:80",
      "socket://1.2.3:80",  // short forms are not addresses
      "socket://127.1:80",
      "socket://1.2.3.4.5:80",
      "socket://01.2.3.4:80",
      "socket://::1:80",  // IPv6 without brackets
      "socket://[::1]",
      "socket://[::1]80",
      "socket://[::1:80",
      "socket://[1:2:3:4:5:6:7:8:9]:80",
      "socket://[1:2:3:4:5:6:7]:80",
      "socket://[1::2::3]:80",
      "socket://[:::1]:80",
      "socket://[1:]:80",
      "socket://[12345::1]:80",
      "socket://[fe80::1%eth0]:80",
      "socket://[127.0.0.1]:80",
      "socket://[]:80",
      "socket://[host]:80",
  };
  for (const std::string& name : refused) {
    EXPECT_TRUE(IsNetworkPortName(name)) << name;
    EXPECT_FALSE(ParseNetworkName(name)) << name;
  }
}

TEST(NetworkName, OnlyTheTwoSchemesAreNetworkPorts) {
  for (const char* name : {"COM1", "/dev/ttyUSB0", "ttyUSB0", "rfc2217:/host:1", "rfc2217:host:1", "telnet://host:23",
                           "tcp://host:1", "socket:/host:1", " socket://host:1", ""})
    EXPECT_FALSE(IsNetworkPortName(name)) << name;
}

TEST(NetworkName, AMalformedNameDoesNotOpenAndIsABadName) {
  for (const char* name : {"rfc2217://host", "socket://[::1]", "rfc2217://host:2217/path", "SOCKET://a b:1"}) {
    EXPECT_EQ(OpenPort(name), InvalidPortHandle) << name;
    EXPECT_EQ(LastPortError().Failure, PortFailure::BadName) << name;
  }
}

}  // namespace
}  // namespace orvik
