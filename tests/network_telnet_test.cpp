// The Telnet layer of RFC 2217 lines: what the client says, how data bytes
// of 255 travel, what it answers to the server's negotiation, and that
// nothing but data ever reaches the station link. Each stream is taken at
// once and also one byte at a time, as TCP may split it anywhere.

#include <gtest/gtest.h>

#include "line/network/NetworkTelnet.h"
#include "tests/support/TelnetBytes.h"

namespace orvik {
namespace {

using namespace testing::telnet;

struct Taken {
  std::string data;
  std::string replies;
  bool followed = true;  // false once the client could not follow the stream
};

// A client that has sent its greeting takes the stream, whole or in bytes.
Taken Take(TelnetClient& client, const std::string& stream, bool oneByteAtATime) {
  Taken t;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  if (!oneByteAtATime) t.followed = client.Take(bytes, stream.size(), t.data, t.replies);
  else
    for (std::size_t i = 0; i < stream.size() && t.followed; ++i)
      t.followed = client.Take(bytes + i, 1, t.data, t.replies);
  return t;
}

TEST(TelnetClient, AsksForBinaryBothWaysAndTheComPortOption) {
  TelnetClient client;
  EXPECT_EQ(client.Greeting(), Bytes({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COMPORT}));
}

TEST(TelnetClient, DataBytesOf255AreDoubledOnTheWayOut) {
  // A set-time frame for 31 December 2255, 13:59:59: a year byte of FF and
  // an hour byte of CR, which binary mode passes as it stands.
  const std::uint8_t frame[] = {0x44, 0xFF, 0x0C, 0x1F, 0x0D, 0x3B, 0x3B, 0x01};
  std::string out;
  TelnetClient::AppendData(frame, sizeof frame, out);
  EXPECT_EQ(out, Bytes({0x44, 0xFF, 0xFF, 0x0C, 0x1F, 0x0D, 0x3B, 0x3B, 0x01}));

  const std::uint8_t all255[] = {0xFF, 0xFF};
  out.clear();
  TelnetClient::AppendData(all255, sizeof all255, out);
  EXPECT_EQ(out, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetClient, AnswersTheServerAndKeepsOnlyDataAsData) {
  const struct {
    const char* what;
    std::string stream;
    std::string data;
    std::string replies;
  } cases[] = {
      {"ser2net's opening: SGA and ECHO refused, binary and the COM port option agreed without a word",
       // clang-format off
       Bytes({IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, ECHO, IAC, DONT, ECHO, IAC, DO, BINARY, IAC, WILL, BINARY, IAC,
              DO, COMPORT}),
       // clang-format on
       "", Bytes({IAC, DONT, SGA, IAC, WONT, SGA, IAC, DONT, ECHO})},
      {"a refusal is acknowledged by nothing, so negotiation never loops",
       Bytes({IAC, WONT, SGA, IAC, DONT, ECHO, IAC, WONT, TTYPE}), "", ""},
      {"a doubled 255 is one data byte; other commands are dropped",
       Bytes({'1', IAC, IAC, '2', IAC, NOP, '3', IAC, GA, IAC, DM, '4', IAC, IAC, IAC, IAC}),
       Bytes({'1', 0xFF, '2', '3', '4', 0xFF, 0xFF}), ""},
      {"another option's subnegotiation is never data",
       Bytes({'a', IAC, SB, TTYPE, 1, 'x', 't', 'e', 'r', 'm', IAC, IAC, IAC, SE, 'b'}), "ab", ""},
      {"a subnegotiation broken off by a command: the command counts, what came before it not",
       Bytes({IAC, SB, COMPORT, 101, 0, IAC, WILL, ECHO, 'z'}), "z", Bytes({IAC, DONT, ECHO})},
      {"COM port notices the client did not ask for are not data",
       Bytes({IAC, SB, COMPORT, 107, 0x30, IAC, SE, IAC, SB, COMPORT, 106, 0x60, IAC, SE, 'O', 'K'}), "OK", ""},
      // clang-format off
      {"the station's CR LF passes unchanged", Bytes({'T', 'u', '\r', '\n', '\r', 0}), Bytes({'T', 'u', '\r', '\n', '\r', 0}),
       ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    for (const bool oneByteAtATime : {false, true}) {
      TelnetClient client;
      client.Greeting();
      const Taken t = Take(client, c.stream, oneByteAtATime);
      EXPECT_EQ(t.data, c.data) << c.what << (oneByteAtATime ? ", byte by byte" : "");
      EXPECT_EQ(t.replies, c.replies) << c.what << (oneByteAtATime ? ", byte by byte" : "");
    }
  }
}

TEST(TelnetClient, TheComPortOptionIsAgreedOrRefusedByTheServer) {
  TelnetClient agreed;
  agreed.Greeting();
  EXPECT_FALSE(agreed.ComPortAgreed());
  Take(agreed, Bytes({IAC, DO, COMPORT}), false);
  EXPECT_TRUE(agreed.ComPortAgreed());
  EXPECT_FALSE(agreed.ComPortRefused());

  TelnetClient refused;
  refused.Greeting();
  const Taken t = Take(refused, Bytes({IAC, DONT, COMPORT, IAC, DONT, BINARY}), false);
  EXPECT_TRUE(refused.ComPortRefused());
  EXPECT_FALSE(refused.ComPortAgreed());
  EXPECT_EQ(t.replies, "") << "a refusal of what the client asked for is not answered";

  // A server that offers first: the client agrees to what it wants only.
  TelnetClient offered;
  const Taken o = Take(offered, Bytes({IAC, DO, COMPORT, IAC, WILL, BINARY, IAC, DO, ECHO}), false);
  EXPECT_EQ(o.replies, Bytes({IAC, WILL, COMPORT, IAC, DO, BINARY, IAC, WONT, ECHO}));
  EXPECT_TRUE(offered.ComPortAgreed());
}

TEST(TelnetClient, RecordsWhatTheServerSaysOfItsPort) {
  TelnetClient client;
  client.Greeting();
  // ser2net's answers to the settings of the station, 9600 8N1 without flow control.
  // clang-format off
  Take(client,
       Bytes({IAC, SB, COMPORT, 101, 0, 0, 0x25, 0x80, IAC, SE, IAC, SB, COMPORT, 102, 8, IAC, SE, IAC, SB, COMPORT,
              103, 1, IAC, SE, IAC, SB, COMPORT, 104, 1, IAC, SE}),
       true);
  // clang-format on
  EXPECT_FALSE(client.answers.Settings()) << "the flow control is not yet confirmed";
  // An answer about DTR is not one about flow control.
  Take(client, Bytes({IAC, SB, COMPORT, 105, 8, IAC, SE}), false);
  EXPECT_FALSE(client.answers.FlowControl);
  Take(client, Bytes({IAC, SB, COMPORT, 105, 1, IAC, SE}), false);
  EXPECT_EQ(client.answers.Settings(), (ComPortValues{9600, 8, 1, 1, 1}));

  // A speed whose bytes hold 255 arrives doubled and is read undoubled.
  Take(client, Bytes({IAC, SB, COMPORT, 101, 0, 0x01, IAC, IAC, IAC, IAC, IAC, SE}), true);
  EXPECT_EQ(client.answers.BaudRate, 0x0001FFFFu);

  Take(client, Bytes({IAC, SB, COMPORT, 112, 2, IAC, SE}), false);
  EXPECT_EQ(client.answers.ReceivePurges, 0) << "the transmit buffer's purge is not the receive buffer's";
  Take(client, Bytes({IAC, SB, COMPORT, 112, 1, IAC, SE, IAC, SB, COMPORT, 112, 3, IAC, SE}), false);
  EXPECT_EQ(client.answers.ReceivePurges, 2);
}

TEST(TelnetClient, ASubnegotiationLongerThan4KiBIsNotFollowed) {
  const std::string doubled255 = Bytes({IAC, IAC});
  const struct {
    const char* name;
    std::string body;  // what follows IAC SB COM-PORT
    bool followed;
  } cases[] = {
      {"4 KiB", std::string(4096, '\x01'), true},
      {"4 KiB ending in a doubled 255", std::string(4095, '\x01') + doubled255, true},
      {"a byte more", std::string(4097, '\x01'), false},
  };
  for (const auto& c : cases) {
    for (const bool oneByteAtATime : {false, true}) {
      TelnetClient client;
      client.Greeting();
      const Taken t = Take(client, Bytes({IAC, SB, COMPORT}) + c.body + Bytes({IAC, SE}) + "d", oneByteAtATime);
      EXPECT_EQ(t.followed, c.followed) << c.name << (oneByteAtATime ? ", byte by byte" : "");
      if (c.followed) {
        EXPECT_EQ(t.data, "d") << c.name;
      }
    }
  }
}

TEST(TelnetClient, CommandsCarryTheirValuesDoubled) {
  // clang-format off
  EXPECT_EQ(TelnetClient::SettingsCommands({9600, 8, 1, 1, 1}),
            Bytes({IAC, SB, COMPORT, 1, 0, 0, 0x25, 0x80, IAC, SE, IAC, SB, COMPORT, 2, 8, IAC, SE, IAC, SB, COMPORT, 3,
                   1, IAC, SE, IAC, SB, COMPORT, 4, 1, IAC, SE, IAC, SB, COMPORT, 5, 1, IAC, SE}));
  // clang-format on
  EXPECT_EQ(TelnetClient::SettingsCommands({0x00FF00FF, 0, 0, 0, 0}).substr(0, 10),
            Bytes({IAC, SB, COMPORT, 1, 0, IAC, IAC, 0, IAC, IAC}));
  EXPECT_EQ(TelnetClient::PurgeReceiveCommand(), Bytes({IAC, SB, COMPORT, 12, 1, IAC, SE}));
}

}  // namespace
}  // namespace orvik
