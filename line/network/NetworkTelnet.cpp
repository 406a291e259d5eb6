#include "line/network/NetworkTelnet.h"

namespace orvik {

namespace {

// Telnet's command bytes (RFC 854).
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;  // subnegotiation begins
constexpr std::uint8_t kSe = 240;  // subnegotiation ends

// The options the client wants.
constexpr std::uint8_t kBinary = 0;    // RFC 856
constexpr std::uint8_t kComPort = 44;  // RFC 2217

// RFC 2217's commands from client to server; the server answers each with
// the same code plus 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerAnswer = 100;

constexpr std::uint8_t kPurgeReceiveBuffer = 1;

// The longest subnegotiation the client holds. RFC 2217's commands carry
// at most a few bytes (a text of the server's signature is the longest, a
// line or so); the bound keeps a server that opens a subnegotiation and
// never ends it from growing the client without limit.
constexpr std::size_t kSubnegotiationLimitBytes = 4096;

// Flow control values of SET-CONTROL; the others switch BREAK, DTR and RTS,
// or ask for them.
constexpr std::uint8_t kFirstFlowControl = 1;
constexpr std::uint8_t kLastFlowControl = 3;

void AppendCommand(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

void AppendComPortCommand(std::string& out, std::uint8_t code, const std::uint8_t* value, std::size_t size) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSb);
  out += static_cast<char>(kComPort);
  out += static_cast<char>(code);
  TelnetClient::AppendData(value, size, out);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
}

void AppendComPortCommand(std::string& out, std::uint8_t code, std::uint8_t value) {
  AppendComPortCommand(out, code, &value, 1);
}

}  // namespace

std::optional<ComPortValues> ComPortAnswers::Settings() const {
  if (!BaudRate || !DataSize || !Parity || !StopSize || !FlowControl) return std::nullopt;
  return ComPortValues{*BaudRate, *DataSize, *Parity, *StopSize, *FlowControl};
}

std::string TelnetClient::Greeting() {
  std::string out;
  AppendCommand(out, kWill, kBinary);
  AppendCommand(out, kDo, kBinary);
  AppendCommand(out, kWill, kComPort);
  localBinary_ = State::Asked;
  remoteBinary_ = State::Asked;
  localComPort_ = State::Asked;
  return out;
}

void TelnetClient::AppendData(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == kIac) out += static_cast<char>(kIac);
    out += static_cast<char>(bytes[i]);
  }
}

std::string TelnetClient::SettingsCommands(const ComPortValues& values) {
  const std::uint8_t baud[4] = {
      static_cast<std::uint8_t>(values.BaudRate >> 24), static_cast<std::uint8_t>(values.BaudRate >> 16),
      static_cast<std::uint8_t>(values.BaudRate >> 8), static_cast<std::uint8_t>(values.BaudRate)};
  std::string out;
  AppendComPortCommand(out, kSetBaudRate, baud, sizeof baud);
  AppendComPortCommand(out, kSetDataSize, values.DataSize);
  AppendComPortCommand(out, kSetParity, values.Parity);
  AppendComPortCommand(out, kSetStopSize, values.StopSize);
  AppendComPortCommand(out, kSetControl, values.FlowControl);
  return out;
}

std::string TelnetClient::PurgeReceiveCommand() {
  std::string out;
  AppendComPortCommand(out, kPurgeData, kPurgeReceiveBuffer);
  return out;
}

TelnetClient::State* TelnetClient::LocalState(std::uint8_t option) {
  if (option == kBinary) return &localBinary_;
  if (option == kComPort) return &localComPort_;
  return nullptr;
}

TelnetClient::State* TelnetClient::RemoteState(std::uint8_t option) {
  return option == kBinary ? &remoteBinary_ : nullptr;
}

bool TelnetClient::Take(const std::uint8_t* bytes, std::size_t size, std::string& data, std::string& replies) {
  // The byte after an IAC.
  const auto command = [&](std::uint8_t b) {
    parse_ = Parse::Data;
    if (b == kIac) {
      data += static_cast<char>(kIac);
    } else if (b == kSb) {
      parse_ = Parse::SubOption;
    } else if (b >= kWill) {
      verb_ = b;
      parse_ = Parse::Option;
    }
    // Every other command (NOP, GA, a data mark, ...) means nothing to a
    // serial line and is dropped.
  };
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    switch (parse_) {
      case Parse::Data:
        if (b == kIac) parse_ = Parse::Command;
        else data += static_cast<char>(b);
        break;
      case Parse::Command: command(b); break;
      case Parse::Option:
        Negotiate(verb_, b, replies);
        parse_ = Parse::Data;
        break;
      case Parse::SubOption:
        subOption_ = b;
        subBytes_.clear();
        parse_ = Parse::SubData;
        break;
      case Parse::SubData:
        if (b == kIac) parse_ = Parse::SubCommand;
        else if (!HoldSubByte(b)) return false;
        break;
      case Parse::SubCommand:
        if (b == kIac) {
          if (!HoldSubByte(kIac)) return false;
          parse_ = Parse::SubData;
        } else if (b == kSe) {
          Subnegotiation();
          parse_ = Parse::Data;
        } else {
          // A command inside a subnegotiation: the server broke it off.
          // Drop what it had said and take the command as a command.
          command(b);
        }
        break;
    }
  }
  return true;
}

bool TelnetClient::HoldSubByte(std::uint8_t b) {
  if (subBytes_.size() >= kSubnegotiationLimitBytes) return false;
  subBytes_ += static_cast<char>(b);
  return true;
}

// Answers the server by the rules of RFC 854 and RFC 1143: a request to
// switch on an option the client does not want is refused; a request that
// agrees with what is in force, or answers the client's own request, is not
// answered, so that negotiation never loops.
void TelnetClient::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  switch (verb) {
    case kWill:
    case kWont: {
      State* state = RemoteState(option);
      if (!state) {
        if (verb == kWill) AppendCommand(replies, kDont, option);
        return;
      }
      if (verb == kWill) {
        if (*state == State::No) AppendCommand(replies, kDo, option);
        *state = State::Yes;
      } else {
        if (*state == State::Yes) AppendCommand(replies, kDont, option);
        *state = State::No;
      }
      return;
    }
    case kDo:
    case kDont: {
      State* state = LocalState(option);
      if (!state) {
        if (verb == kDo) AppendCommand(replies, kWont, option);
        return;
      }
      if (verb == kDo) {
        if (*state == State::No) AppendCommand(replies, kWill, option);
        *state = State::Yes;
      } else {
        if (*state == State::Yes) AppendCommand(replies, kWont, option);
        *state = State::No;
        if (option == kComPort) comPortRefused_ = true;
      }
      return;
    }
  }
}

void TelnetClient::Subnegotiation() {
  if (subOption_ != kComPort || subBytes_.empty()) return;
  const auto code = static_cast<std::uint8_t>(subBytes_[0]);
  const std::string value = subBytes_.substr(1);
  const auto byte = [&] { return static_cast<std::uint8_t>(value[0]); };
  if (code == kServerAnswer + kSetBaudRate && value.size() == 4) {
    std::uint32_t baud = 0;
    for (const char c : value) baud = baud << 8 | static_cast<std::uint8_t>(c);
    answers.BaudRate = baud;
  }
  if (value.size() != 1) return;
  if (code == kServerAnswer + kSetDataSize) answers.DataSize = byte();
  if (code == kServerAnswer + kSetParity) answers.Parity = byte();
  if (code == kServerAnswer + kSetStopSize) answers.StopSize = byte();
  if (code == kServerAnswer + kSetControl && byte() >= kFirstFlowControl && byte() <= kLastFlowControl)
    answers.FlowControl = byte();
  if (code == kServerAnswer + kPurgeData && (byte() & kPurgeReceiveBuffer)) ++answers.ReceivePurges;
}

}  // namespace orvik
