#pragma once
// The Telnet protocol (RFC 854) as the client of a serial port server speaks
// it, with the COM port control option (RFC 2217) that sets the server's
// port up. This part knows bytes only: what to send, and what the server's
// bytes mean. NetworkLine.cpp carries them over the connection.
//
// The client asks for binary transmission in both directions, so that
// every byte passes unchanged (the CR that an hour of 13 puts into the
// set-time frame included; a server that refuses is still sent the bytes
// as they are), and offers the COM port option. Every other
// option that the server offers or asks for is refused, once for each
// request. Data bytes of value 255 travel doubled both ways, as Telnet's
// command byte (IAC) does inside data; negotiation, subnegotiation and
// other commands are never taken for data.
//
// A subnegotiation is held whole until its end; RFC 2217's are a few bytes
// each, so one longer than 4 KiB is a server flooding the client, and
// taking stops there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

// The remote port's settings in RFC 2217's values. In a query each is 0:
// "tell me the current value".
struct ComPortValues {
  std::uint32_t BaudRate = 0;
  std::uint8_t DataSize = 0;     // 5 to 8 bits
  std::uint8_t Parity = 0;       // 1 none, 2 odd, 3 even, 4 mark, 5 space
  std::uint8_t StopSize = 0;     // 1 one, 2 two, 3 one and a half
  std::uint8_t FlowControl = 0;  // 1 none, 2 XON/XOFF, 3 hardware (RTS/CTS)
  bool operator==(const ComPortValues&) const = default;
};

// What the server has said of its port since the client last forgot it.
struct ComPortAnswers {
  std::optional<std::uint32_t> BaudRate;
  std::optional<std::uint8_t> DataSize;
  std::optional<std::uint8_t> Parity;
  std::optional<std::uint8_t> StopSize;
  std::optional<std::uint8_t> FlowControl;
  int ReceivePurges = 0;  // confirmations of purging the server's receive buffer

  // The five settings, once the server has given every one of them.
  std::optional<ComPortValues> Settings() const;
};

class TelnetClient {
 public:
  // The client's first words: WILL and DO binary, WILL COM port option.
  std::string Greeting();

  // Takes bytes that the server sent, in any pieces. Data bytes are
  // appended to `data`, the client's replies to the server's negotiation to
  // `replies` (to be sent); what the server says of its port is recorded in
  // answers. False when a subnegotiation has run past its 4 KiB: the
  // stream cannot be followed further, and the connection is to be closed.
  [[nodiscard]] bool Take(const std::uint8_t* bytes, std::size_t size, std::string& data, std::string& replies);

  // The server's word on the COM port option: agreed (DO), refused (DONT),
  // or not yet given.
  bool ComPortAgreed() const { return localComPort_ == State::Yes; }
  bool ComPortRefused() const { return comPortRefused_; }

  ComPortAnswers answers;

  // Data bytes as Telnet sends them, appended to `out`: each 255 doubled.
  static void AppendData(const std::uint8_t* bytes, std::size_t size, std::string& out);

  // The commands that set the port's five settings; with ComPortValues{}
  // they ask for the current ones.
  static std::string SettingsCommands(const ComPortValues& values);

  // The command that purges the server's receive buffer: what its port has
  // received and not yet sent on.
  static std::string PurgeReceiveCommand();

 private:
  // Each option the client wants, on its side or the server's: not in
  // force, asked for and not yet answered, or in force.
  enum class State { No, Asked, Yes };
  State* LocalState(std::uint8_t option);
  State* RemoteState(std::uint8_t option);

  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);
  void Subnegotiation();
  // Adds a byte to the subnegotiation; false when it would pass the limit.
  bool HoldSubByte(std::uint8_t b);

  enum class Parse { Data, Command, Option, SubOption, SubData, SubCommand };
  Parse parse_ = Parse::Data;
  std::uint8_t verb_ = 0;       // WILL, WONT, DO or DONT awaiting its option
  std::uint8_t subOption_ = 0;  // the option a subnegotiation is about
  std::string subBytes_;        // its bytes so far, 255s undoubled, 4 KiB at most
  State localBinary_ = State::No;
  State localComPort_ = State::No;
  State remoteBinary_ = State::No;
  bool comPortRefused_ = false;
};

}  // namespace orvik
