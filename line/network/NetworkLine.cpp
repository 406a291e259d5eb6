// The network line: a TCP connection to a serial port server, raw or with
// Telnet and RFC 2217 (NetworkTelnet.h), behind the serial-line interface.
// The time-outs are kept here and enforced against deadlines on the
// monotonic clock, as the terminal line does.

#include "line/network/NetworkLine.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "line/KeptTimeouts.h"
#include "line/network/NetworkName.h"
#include "line/network/NetworkSocket.h"
#include "line/network/NetworkTelnet.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

using Clock = SocketClock;
using Deadline = Clock::time_point;
using std::chrono::milliseconds;

// How long an RFC 2217 server has to answer a command once the port is
// open: a round trip and a moment's work, which a server that keeps its
// connection does in milliseconds. The read-time exchange waits for the
// answer to its purge before it sends, so this is also what a connection
// that has died unnoticed adds to that exchange.
constexpr milliseconds kAnswerLimit{2000};

// A raw TCP server that refuses a new client says so about one round trip
// after the connection is made, and the connect took one round trip; the
// open listens for three times that, and no less than this.
constexpr milliseconds kLeastRefusalWait{100};

// The connection's bytes are taken this many at a time.
constexpr std::size_t kChunk = 4096;

// The most data the line holds unread. A read keeps what its caller did not
// ask for of the last chunk it took, less than a chunk. Beyond that, data is
// taken in only while nothing reads it: while the port opens (5 s at most)
// and while an RFC 2217 server answers a setting (2 s), where a station at
// 9600 baud, chattering without a pause, sends under 5 KiB. A peer that
// sends more floods the line, and the connection is closed. Between calls
// the line takes nothing in: the system holds what arrives, and a discard
// drops it.
constexpr std::size_t kHeldDataLimitBytes = 16 * 1024;

// The most that may wait to go out between calls: the Telnet layer's
// replies to the server's negotiation, a few bytes each, and a command that
// the server did not take in time. Only a server that negotiates without
// reading, once the system's send buffer is full, queues more, and the
// connection is closed. (A write queues its own bytes only while it runs.)
constexpr std::size_t kQueuedLimitBytes = 4096;

PortFailure FailureOf(SocketStatus status) {
  switch (status) {
    case SocketStatus::Closed: return PortFailure::HungUp;
    case SocketStatus::TimedOut: return PortFailure::NoAnswer;
    default: return PortFailure::DeviceFailed;
  }
}

// RFC 2217's values for the settings, or nothing for settings it cannot
// carry: a speed of 0 (its "tell me" value), both kinds of flow control at
// once.
std::optional<ComPortValues> ComPortValuesOf(const PortSettings& s) {
  if (s.BaudRate == 0 || s.ByteSize < 5 || s.ByteSize > 8 || (s.XonXoff && s.RtsCts)) return std::nullopt;
  ComPortValues v;
  v.BaudRate = s.BaudRate;
  v.DataSize = s.ByteSize;
  switch (s.Parity) {
    case ParityKind::None: v.Parity = 1; break;
    case ParityKind::Odd: v.Parity = 2; break;
    case ParityKind::Even: v.Parity = 3; break;
    case ParityKind::Mark: v.Parity = 4; break;
    case ParityKind::Space: v.Parity = 5; break;
  }
  v.StopSize = s.StopBits == StopBitCount::Two ? 2 : 1;
  v.FlowControl = s.XonXoff ? 2 : s.RtsCts ? 3 : 1;
  return v;
}

// The settings that RFC 2217's values describe, or nothing for values that
// these settings cannot hold (one and a half stop bits, say).
std::optional<PortSettings> PortSettingsOf(const ComPortValues& v) {
  constexpr ParityKind kParities[] = {ParityKind::None, ParityKind::Odd, ParityKind::Even, ParityKind::Mark,
                                      ParityKind::Space};
  if (v.DataSize < 5 || v.DataSize > 8 || v.Parity < 1 || v.Parity > 5 || v.StopSize < 1 || v.StopSize > 2 ||
      v.FlowControl < 1 || v.FlowControl > 3)
    return std::nullopt;
  PortSettings s;
  s.BaudRate = v.BaudRate;
  s.ByteSize = v.DataSize;
  s.Parity = kParities[v.Parity - 1];
  s.StopBits = v.StopSize == 2 ? StopBitCount::Two : StopBitCount::One;
  s.XonXoff = v.FlowControl == 2;
  s.RtsCts = v.FlowControl == 3;
  return s;
}

// Looks a host name up on a thread of its own, so that a resolver that
// takes long (one whose name server does not answer waits seconds a try)
// cannot hold the open past its deadline. A look-up still running then is
// left to end on its own and what it finds is dropped. False when it did
// not end in time; else the resolver's status.
bool LookUp(const std::string& host, std::uint16_t port, Deadline deadline, int& status,
            std::vector<SocketAddress>& addresses) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    int status = 0;
    std::vector<SocketAddress> addresses;
  };
  const auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, port] {
    std::vector<SocketAddress> found;
    const int result = ResolveHost(host, port, false, found);
    const std::lock_guard lock(lookup->mutex);
    lookup->status = result;
    lookup->addresses = std::move(found);
    lookup->finished = true;
    lookup->ended.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  if (!lookup->ended.wait_until(lock, deadline, [&] { return lookup->finished; })) return false;
  status = lookup->status;
  addresses = std::move(lookup->addresses);
  return true;
}

bool Resolve(const NetworkName& name, Deadline deadline, std::vector<SocketAddress>& addresses) {
  if (name.Numeric) {
    // An address this system cannot use (IPv6 where it has none) names
    // nothing it can reach.
    const int status = ResolveHost(name.Host, name.Port, true, addresses);
    if (status != 0 || addresses.empty()) return LineFailed(PortFailure::BadName, status);
    return true;
  }
  int status = 0;
  try {
    if (!LookUp(name.Host, name.Port, deadline, status, addresses)) return LineFailed(PortFailure::UnknownHost);
  } catch (const std::system_error& e) {  // no thread could be started
    return LineFailed(PortFailure::DeviceFailed, e.code().value());
  }
  if (status != 0 || addresses.empty()) return LineFailed(PortFailure::UnknownHost, status);
  return true;
}

// Connects to the host's addresses in turn until one answers. A refusal
// moves on to the next address; the deadline ends the search.
bool ConnectToAny(const std::vector<SocketAddress>& addresses, Deadline deadline, NetworkSocket& socket,
                  Clock::duration& took) {
  SocketStatus status = SocketStatus::TimedOut;
  for (const SocketAddress& address : addresses) {
    const Clock::time_point start = Clock::now();
    status = socket.Connect(address, deadline);
    if (status == SocketStatus::Done) {
      took = Clock::now() - start;
      return true;
    }
    // A server that took the connection and closed it has answered.
    if (status == SocketStatus::TimedOut || status == SocketStatus::Closed) break;
  }
  switch (status) {
    case SocketStatus::Refused: return LineFailed(PortFailure::Refused, socket.error());
    case SocketStatus::Closed: return LineFailed(PortFailure::ServerClosed, socket.error());
    default: return LineFailed(PortFailure::NoAnswer, socket.error());
  }
}

class NetworkLine : public TimeoutsKeptLine {
 public:
  NetworkLine(NetworkSocket socket, NetworkProtocol protocol) : socket_(std::move(socket)) {
    if (protocol == NetworkProtocol::Rfc2217) telnet_ = std::make_unique<TelnetClient>();
  }

  // What opening asks of the protocol once the connection is made.
  bool Start(Deadline deadline, Clock::duration connectTime);

  bool GetSettings(PortSettings& settings) override;
  bool SetSettings(const PortSettings& settings) override;
  bool DiscardInput() override;
  bool Read(void* buffer, std::uint32_t count, std::uint32_t& received) override;
  bool Write(const void* data, std::uint32_t count, std::uint32_t& written) override;
  bool WaitUntil(Clock::time_point end) override;
  std::chrono::nanoseconds RoundTrip() const override { return roundTrip_; }

 private:
  // Sends what is queued, waiting for room until the deadline, or without
  // limit when there is none: Done, TimedOut (the rest stays queued),
  // Closed or Failed.
  SocketStatus SendQueued(std::optional<Deadline> deadline);

  // What becomes of the data bytes that arrive: kept for a read, or
  // dropped, as a discard drops them.
  enum class Data { Kept, Dropped };

  // Takes one chunk of what has arrived, without waiting: data into input_
  // or dropped; the Telnet layer's replies are queued and sent as far as
  // the connection takes them now. Done, NotReady, Closed or Failed (and
  // Failed once a limit is passed and the connection closed).
  SocketStatus TakeArrived(Data data);

  // Takes what arrives until `done` holds: Done, or TimedOut at the
  // deadline, Closed or Failed first.
  template <typename Condition>
  SocketStatus Await(Condition done, Deadline deadline, Data data);

  // Sends an RFC 2217 command and waits for the server's answer.
  SocketStatus Ask(const std::string& command, const auto& answered, Data data = Data::Kept);

  // The peer has sent more than the line holds: the connection is closed
  // at once, so that the flood stops here and the server is free for
  // another client. Returns Failed.
  SocketStatus Overflow();

  bool Fail(SocketStatus status) {
    if (overflowed_) return LineFailed(PortFailure::Overflowed);
    return LineFailed(FailureOf(status), socket_.error());
  }

  NetworkSocket socket_;
  std::unique_ptr<TelnetClient> telnet_;  // RFC 2217 only
  std::string input_;                     // data received and not yet read
  std::string output_;                    // bytes waiting to go out, Telnet's encoding already applied
  PortSettings rawSettings_;              // raw TCP: the settings last given, which go nowhere
  bool overflowed_ = false;               // closed for a flood: every call fails with Overflowed
  Clock::duration roundTrip_{};           // measured while opening
};

SocketStatus NetworkLine::SendQueued(std::optional<Deadline> deadline) {
  while (!output_.empty()) {
    std::size_t sent = 0;
    const SocketStatus status = socket_.Send(output_.data(), output_.size(), sent);
    if (status == SocketStatus::Done) {
      output_.erase(0, sent);
      continue;
    }
    if (status != SocketStatus::NotReady) return status;
    if (deadline && Clock::now() >= *deadline) return SocketStatus::TimedOut;
    if (socket_.Wait(true, deadline) == SocketStatus::Failed) return SocketStatus::Failed;
  }
  return SocketStatus::Done;
}

SocketStatus NetworkLine::TakeArrived(Data data) {
  std::uint8_t chunk[kChunk];
  std::size_t size = 0;
  const SocketStatus status = socket_.Receive(chunk, sizeof chunk, size);
  if (status != SocketStatus::Done) return status;
  if (!telnet_) {
    if (data == Data::Kept) input_.append(reinterpret_cast<const char*>(chunk), size);
  } else {
    std::string dropped;
    if (!telnet_->Take(chunk, size, data == Data::Kept ? input_ : dropped, output_)) return Overflow();
    const SocketStatus sent = SendQueued(Clock::now());
    if (sent == SocketStatus::Closed || sent == SocketStatus::Failed) return sent;
  }
  if (input_.size() > kHeldDataLimitBytes || output_.size() > kQueuedLimitBytes) return Overflow();
  return SocketStatus::Done;
}

SocketStatus NetworkLine::Overflow() {
  overflowed_ = true;
  socket_ = NetworkSocket();  // swapped into the temporary, which closes it
  input_.clear();
  output_.clear();
  return SocketStatus::Failed;
}

template <typename Condition>
SocketStatus NetworkLine::Await(Condition done, Deadline deadline, Data data) {
  while (!done()) {
    if (Clock::now() >= deadline) return SocketStatus::TimedOut;
    const SocketStatus ready = socket_.Wait(false, deadline);
    if (ready == SocketStatus::Failed) return ready;
    if (ready != SocketStatus::Done) continue;
    const SocketStatus taken = TakeArrived(data);
    if (taken == SocketStatus::Closed || taken == SocketStatus::Failed) return taken;
  }
  return SocketStatus::Done;
}

SocketStatus NetworkLine::Ask(const std::string& command, const auto& answered, Data data) {
  const Deadline deadline = Clock::now() + kAnswerLimit;
  output_ += command;
  const SocketStatus sent = SendQueued(deadline);
  if (sent != SocketStatus::Done) return sent;
  return Await(answered, deadline, data);
}

bool NetworkLine::Start(Deadline deadline, Clock::duration connectTime) {
  // The connection ending before the port is ours is a server's refusal.
  const auto refused = [&](SocketStatus status) {
    return status == SocketStatus::Closed ? LineFailed(PortFailure::ServerClosed, socket_.error()) : Fail(status);
  };

  // What the peer sends before the port is open is kept, up to the line's
  // limit, for the first read: a set-time exchange discards nothing.
  if (!telnet_) {
    roundTrip_ = connectTime;
    const Deadline heard =
        std::min(deadline, Clock::now() + std::max<Clock::duration>(kLeastRefusalWait, 3 * connectTime));
    const SocketStatus status = Await([] { return false; }, heard, Data::Kept);
    return status == SocketStatus::TimedOut ? LineSucceeded() : refused(status);
  }

  output_ = telnet_->Greeting();
  SocketStatus status = SendQueued(deadline);
  if (status == SocketStatus::Done)
    status = Await([&] { return telnet_->ComPortAgreed() || telnet_->ComPortRefused(); }, deadline, Data::Kept);
  if (status != SocketStatus::Done) return refused(status);
  // A Telnet server without RFC 2217 serves no serial port this line can set up.
  if (telnet_->ComPortRefused()) return LineFailed(PortFailure::NotATerminal);

  // The port's settings, for GetSettings; a server that answers them has
  // given the port to this client.
  output_ += TelnetClient::SettingsCommands({});
  status = SendQueued(deadline);
  const auto allAnswered = [&] { return telnet_->answers.Settings().has_value(); };
  if (status == SocketStatus::Done) status = Await(allAnswered, deadline, Data::Kept);
  if (status != SocketStatus::Done) return refused(status);

  // The network's round trip: the same question again, timed to its first
  // answer. The first time, a server may answer only once it has the
  // device ready (ser2net takes some 40 ms); now the port is this client's
  // and the answer comes at once. Only the first answer is timed: the
  // server's Nagle algorithm may hold the later ones until this side
  // acknowledges it.
  telnet_->answers = {};
  const auto anyAnswered = [&] {
    const ComPortAnswers& a = telnet_->answers;
    return a.BaudRate || a.DataSize || a.Parity || a.StopSize || a.FlowControl;
  };
  const Clock::time_point asked = Clock::now();
  status = Ask(TelnetClient::SettingsCommands({}), anyAnswered);
  roundTrip_ = Clock::now() - asked;
  if (status == SocketStatus::Done) status = Await(allAnswered, deadline, Data::Kept);
  if (status != SocketStatus::Done) return refused(status);
  return LineSucceeded();
}

bool NetworkLine::GetSettings(PortSettings& settings) {
  if (!telnet_) {
    settings = rawSettings_;
    return LineSucceeded();
  }
  const std::optional<ComPortValues> confirmed = telnet_->answers.Settings();
  // No word from the server since a setting went unanswered, or a setting
  // that this program's settings cannot hold.
  if (!confirmed) return LineFailed(PortFailure::NoAnswer);
  const std::optional<PortSettings> result = PortSettingsOf(*confirmed);
  if (!result) return LineFailed(PortFailure::BadSettings);
  settings = *result;
  return LineSucceeded();
}

bool NetworkLine::SetSettings(const PortSettings& settings) {
  if (overflowed_) return LineFailed(PortFailure::Overflowed);
  if (!telnet_) {
    rawSettings_ = settings;
    return LineSucceeded();
  }
  const std::optional<ComPortValues> wanted = ComPortValuesOf(settings);
  if (!wanted) return LineFailed(PortFailure::BadSettings);
  telnet_->answers = {};
  const SocketStatus status =
      Ask(TelnetClient::SettingsCommands(*wanted), [&] { return telnet_->answers.Settings().has_value(); });
  if (status != SocketStatus::Done) return Fail(status);
  // A server answers a setting it cannot make with the one it keeps.
  if (telnet_->answers.Settings() != wanted) return LineFailed(PortFailure::BadSettings);
  return LineSucceeded();
}

// Bounded in time and in memory whatever the peer sends: nothing is held
// but one chunk at a time.
bool NetworkLine::DiscardInput() {
  if (overflowed_) return LineFailed(PortFailure::Overflowed);
  input_.clear();
  if (telnet_) {
    // The server purges its own buffer and gives its word behind what it
    // had already sent on: every data byte before the word was received
    // before the purge, and is dropped as it arrives (with the rest of the
    // word's chunk). The wait is the server's 2 s to answer.
    const int before = telnet_->answers.ReceivePurges;
    const SocketStatus status = Ask(
        TelnetClient::PurgeReceiveCommand(), [&] { return telnet_->answers.ReceivePurges > before; }, Data::Dropped);
    return status == SocketStatus::Done ? LineSucceeded() : Fail(status);
  }
  // A raw server gives no word: what has arrived by now is dropped, and
  // nothing after it, so that a peer that keeps sending cannot hold the
  // discard. That is at most what the system's receive buffer holds.
  std::size_t pending = 0;
  SocketStatus status = socket_.Pending(pending);
  while (status == SocketStatus::Done && pending > 0) {
    std::uint8_t chunk[kChunk];
    std::size_t size = 0;
    status = socket_.Receive(chunk, std::min(pending, sizeof chunk), size);
    pending -= size;
  }
  if (status == SocketStatus::Closed || status == SocketStatus::Failed) return Fail(status);
  return LineSucceeded();
}

bool NetworkLine::Read(void* buffer, std::uint32_t count, std::uint32_t& received) {
  if (overflowed_) return LineFailed(PortFailure::Overflowed);
  auto* bytes = static_cast<char*>(buffer);
  ReadDeadlines deadlines(timeouts_, count);

  const auto takeInput = [&] {
    const std::size_t n = std::min<std::size_t>(count - received, input_.size());
    if (n == 0) return;
    std::copy_n(input_.begin(), n, bytes + received);
    input_.erase(0, n);
    received += static_cast<std::uint32_t>(n);
    deadlines.BytesArrived();
  };

  takeInput();
  while (received < count && !deadlines.Passed()) {
    const SocketStatus ready = socket_.Wait(false, deadlines.Next());
    if (ready == SocketStatus::Failed) return Fail(ready);
    if (ready != SocketStatus::Done) continue;
    const SocketStatus taken = TakeArrived(Data::Kept);
    if (taken == SocketStatus::Closed || taken == SocketStatus::Failed) return Fail(taken);
    takeInput();
  }
  return LineSucceeded();
}

bool NetworkLine::WaitUntil(Clock::time_point end) {
  if (overflowed_) return LineFailed(PortFailure::Overflowed);
  // What arrives meanwhile, Telnet's notices too, waits in the socket for
  // the read after the pause, as it would behind a sleep.
  // The socket's waits are slices of 100 ms at most: a stop of the run is
  // seen within one.
  while (Clock::now() < end && !StopRequested()) {
    const SocketStatus status = socket_.WaitForClose(end);
    if (status == SocketStatus::Closed || status == SocketStatus::Failed) return Fail(status);
  }
  return LineSucceeded();
}

bool NetworkLine::Write(const void* data, std::uint32_t count, std::uint32_t& written) {
  if (overflowed_) return LineFailed(PortFailure::Overflowed);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::optional<Deadline> deadline = WriteDeadline(timeouts_, count);

  const std::size_t ahead = output_.size();  // replies still queued go first
  if (telnet_) TelnetClient::AppendData(bytes, count, output_);
  else output_.append(reinterpret_cast<const char*>(bytes), count);
  const std::size_t encoded = output_.size() - ahead;

  const SocketStatus status = SendQueued(deadline);
  if (status == SocketStatus::Done) {
    written = count;
    return LineSucceeded();
  }
  // What went out of this write's bytes counts as written; the rest is not
  // sent. The second half of a doubled 255 whose first half went out must
  // follow it, or the server would take the next byte for a command: it
  // stays queued to go first, and that 255 counts as written.
  const std::size_t unsent = output_.size();
  const std::size_t sentOfThis = encoded - std::min(unsent, encoded);
  std::size_t done = 0;
  while (written < count) {
    const std::size_t size = telnet_ && bytes[written] == 0xFF ? 2 : 1;
    if (done + size > sentOfThis) break;
    done += size;
    ++written;
  }
  output_.resize(unsent - std::min(unsent, encoded));
  if (done < sentOfThis) {
    output_ += static_cast<char>(0xFF);
    ++written;
  }
  if (status != SocketStatus::TimedOut) return Fail(status);
  return LineFailed(PortFailure::TimedOut);
}

}  // namespace

std::unique_ptr<PortLine> OpenNetworkPort(const std::string& name) {
  const std::optional<NetworkName> parsed = ParseNetworkName(name);
  if (!parsed) {
    LineFailed(PortFailure::BadName);
    return nullptr;
  }
  const Deadline deadline = Clock::now() + kNetworkOpenLimit;
  std::vector<SocketAddress> addresses;
  if (!Resolve(*parsed, deadline, addresses)) return nullptr;
  NetworkSocket socket;
  Clock::duration connectTime{};
  if (!ConnectToAny(addresses, deadline, socket, connectTime)) return nullptr;
  auto line = std::make_unique<NetworkLine>(std::move(socket), parsed->Protocol);
  if (!line->Start(deadline, connectTime)) return nullptr;
  return line;
}

}  // namespace orvik
