// The simulated station's clock: when a frame's last byte is complete on a
// 9600-baud line, the clock it starts, how far off the frame was, and the
// drift it may start with; first with time points passed in, then end to
// end on the simulator's pseudo-terminal and behind a real ser2net.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Loopback.h"
#include "tests/support/Process.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"
#include "tests/support/ToolEnd.h"
#include "tools/station_simulator/LineTiming.h"
#include "tools/station_simulator/StationClock.h"

namespace orvik {
namespace {

using namespace std::chrono;
using simulator::LineTiming;
using simulator::StationClock;
using Instant = system_clock::time_point;
using testing::ToolEnd;

// The local time zone of this test process, for the cases that name one;
// the previous zone comes back at the end of the case.
class InZone {
 public:
  explicit InZone(const char* zone) {
    if (const char* was = getenv("TZ")) previous_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InZone() {
    if (previous_.empty()) unsetenv("TZ");
    else setenv("TZ", previous_.c_str(), 1);
    tzset();
  }

 private:
  std::string previous_;
};

Instant Utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} + seconds{second};
}

double Ms(system_clock::duration d) { return duration<double, std::milli>(d).count(); }

TEST(LineTiming, AByteCompletesOneByteTimeAfterItArrivedOrAfterTheOneBefore) {
  const nanoseconds byte = LineTiming::kByteTime;
  EXPECT_NEAR((duration<double, std::micro>(byte).count()), 1041.67, 0.01) << "10 bits at 9600 baud";
  const Instant t = Utc(2026, 12, 24, 21, 10, 5);
  const struct {
    const char* name;
    std::vector<Instant> arrivals;
    Instant lastComplete;
  } cases[] = {
      {"one byte", {t}, t + byte},
      {"a frame written at once queues on the line", std::vector<Instant>(8, t), t + 8 * byte},
      {"bytes further apart than a byte's time", {t, t + 5ms, t + 10ms}, t + 10ms + byte},
      {"a byte sent while the one before is on the line", {t, t + byte / 2}, t + 2 * byte},
      {"a burst after a pause", {t, t + 1s, t + 1s, t + 1s}, t + 1s + 3 * byte},
      {"a flood faster than the line falls no further behind", std::vector<Instant>(100'000, t),
       t + LineTiming::kMostBehind},
      {"and a command after it is on time", {t, t, t, t, t + 1s}, t + 1s + byte},
  };
  for (const auto& c : cases) {
    LineTiming line;
    Instant complete{};
    for (const Instant arrived : c.arrivals) complete = line.Complete(arrived);
    EXPECT_EQ(complete, c.lastComplete) << c.name;
  }
}

TEST(StationClock, AFrameStartsTheClockAtItsSecondWhenItsLastByteIsComplete) {
  InZone zone("UTC");
  const LocalDateTime frame{2026, 12, 24, 21, 10, 5, 0};
  const Instant named = Utc(2026, 12, 24, 21, 10, 5);
  const struct {
    const char* name;
    Instant completed;
    double offMs;  // positive: the frame was ahead of the true time
  } cases[] = {
      {"on the second", named, 0},
      {"sent too early", named - 420ms, 420},
      {"sent late, as a truncated time is", named + 999ms, -999},
      {"a whole second late", named + 1500ms, -1500},
  };
  for (const auto& c : cases) {
    StationClock clock(named - 1h, {});
    EXPECT_DOUBLE_EQ(Ms(clock.Set(frame, c.completed, c.completed)), c.offMs) << c.name;
    // From then on it counts from the frame's second, whatever the true time.
    EXPECT_EQ(clock.Text(c.completed), "21:10:05 24.12.2026 Th") << c.name;
    EXPECT_EQ(clock.Text(c.completed + 999ms), "21:10:05 24.12.2026 Th") << c.name << ": seconds truncated";
    EXPECT_EQ(clock.Text(c.completed + 1s), "21:10:06 24.12.2026 Th") << c.name;
    EXPECT_EQ(clock.Text(c.completed + 3h + 50min), "01:00:05 25.12.2026 Fr") << c.name << ": over midnight";
  }
}

TEST(StationClock, TheFrameIsReadInTheLocalTimeZone) {
  InZone zone("Europe/Moscow");  // UTC+3 all year
  StationClock clock(Utc(2026, 12, 24, 0, 0, 0), {});
  const Instant completed = Utc(2026, 12, 24, 18, 10, 5) + 250ms;
  EXPECT_DOUBLE_EQ(Ms(clock.Set({2026, 12, 24, 21, 10, 5, 0}, completed, completed)), -250);
  EXPECT_EQ(clock.Text(completed), "21:10:05 24.12.2026 Th");
}

TEST(StationClock, AroundAChangeOfDaylightSavingTime) {
  InZone zone("Europe/Berlin");  // clocks go back at 03:00 CEST (01:00 UTC) on 25 October 2026
  // 02:30 comes twice: at 00:30 UTC in summer time and at 01:30 UTC after.
  // Each is read as the one that was meant, the one near the true time.
  const LocalDateTime twice{2026, 10, 25, 2, 30, 0, 0};
  for (const Instant meant : {Utc(2026, 10, 25, 0, 30, 0), Utc(2026, 10, 25, 1, 30, 0)}) {
    StationClock clock(meant - 1h, {});
    EXPECT_DOUBLE_EQ(Ms(clock.Set(twice, meant + 10ms, meant + 10ms)), -10);
  }
  // The station knows no zone: set in summer time, it counts on and is an
  // hour ahead of the local time once the clocks have gone back.
  StationClock clock(Utc(2026, 10, 24, 0, 0, 0), {});
  const Instant completed = Utc(2026, 10, 24, 22, 0, 0);  // 00:00 CEST
  EXPECT_DOUBLE_EQ(Ms(clock.Set({2026, 10, 25, 0, 0, 0, 0}, completed, completed)), 0);
  EXPECT_EQ(clock.Text(completed + 4h), "04:00:00 25.10.2026 Su") << "03:00 CET on the computer";
}

TEST(StationClock, ARateAndADelayInTakingTheFrameShowInItsOffset) {
  InZone zone("UTC");
  const Instant named = Utc(2026, 12, 24, 21, 10, 5);
  StationClock clock(named - 1h, 1500ms, 50);
  EXPECT_DOUBLE_EQ(Ms(clock.Offset(named - 1h)), 1500);
  EXPECT_NEAR(Ms(clock.Offset(named - 1h + 1000s)), 1550, 1e-3) << "+50 ppm gains 50 ms in 1000 s";
  // Aimed on the second, taken 5 ms late: the frame was right, the clock is 5 ms behind.
  EXPECT_DOUBLE_EQ(Ms(clock.Set({2026, 12, 24, 21, 10, 5, 0}, named, named + 5ms)), 0);
  EXPECT_NEAR(Ms(clock.Offset(named + 5ms)), -5, 1e-6);
  EXPECT_EQ(clock.Text(named + 1004ms), "21:10:05 24.12.2026 Th");
  EXPECT_EQ(clock.Text(named + 1005ms), "21:10:06 24.12.2026 Th");
  EXPECT_NEAR(Ms(clock.Offset(named + 5ms + 2000s)), -5 + 100, 1e-3);
}

TEST(StationClock, ADriftSetsItOffBeforeAnyFrame) {
  InZone zone("UTC");
  const Instant start = Utc(2026, 12, 24, 21, 10, 5) + 300ms;
  const struct {
    const char* name;
    system_clock::duration drift;
    std::string at1s;  // what it shows a second after the start
  } cases[] = {
      {"none", {}, "21:10:06 24.12.2026 Th"},
      {"behind, the fraction kept", -2400ms, "21:10:03 24.12.2026 Th"},
      {"behind by just under what makes a second", -300ms, "21:10:06 24.12.2026 Th"},
      {"behind by just over", -301ms, "21:10:05 24.12.2026 Th"},
      {"ahead by a day", 24h, "21:10:06 25.12.2026 Fr"},
  };
  for (const auto& c : cases) EXPECT_EQ(StationClock(start, c.drift).Text(start + 1s), c.at1s) << c.name;
}

// --- End to end: the simulator's own process ------------------------------

// A set-time frame naming the local time of `at`, whole seconds.
std::string FrameFor(Instant at) {
  const std::time_t t = system_clock::to_time_t(floor<seconds>(at));
  std::tm f{};
  localtime_r(&t, &f);
  const char bytes[] = {0x44,
                        static_cast<char>(f.tm_year - 100),
                        static_cast<char>(f.tm_mon + 1),
                        static_cast<char>(f.tm_mday),
                        static_cast<char>(f.tm_hour),
                        static_cast<char>(f.tm_min),
                        static_cast<char>(f.tm_sec),
                        static_cast<char>(f.tm_wday == 0 ? 7 : f.tm_wday)};
  return std::string(bytes, sizeof bytes);
}

// Writes the frame for the next whole second but one, `early` before that
// second less the frame's own 8.33 ms on the line; `split`, its second half
// 30 ms after the first. Returns the offset the write aimed at: the named
// second less the moment the last byte would be complete, from the
// real-time clock just before the last write.
double WriteFrameAhead(int fd, milliseconds early, bool split) {
  const Instant named = ceil<seconds>(system_clock::now()) + 1s;
  std::this_thread::sleep_until(named - early - 8 * LineTiming::kByteTime);
  const std::string frame = FrameFor(named);
  const std::size_t last = split ? 4 : 0;  // where the last write starts
  if (split) {
    if (write(fd, frame.data(), last) != static_cast<ssize_t>(last)) return 1e9;
    std::this_thread::sleep_for(30ms);
  }
  const Instant sent = system_clock::now();
  const std::size_t rest = frame.size() - last;
  if (write(fd, frame.data() + last, rest) != static_cast<ssize_t>(rest)) return 1e9;
  return Ms(named - (sent + static_cast<int>(rest) * LineTiming::kByteTime));
}

// The simulator takes the clock when it reads what the test wrote, a moment
// later: the logged offset is never above the aimed one and, on a busy
// machine, well within 50 ms of it.
constexpr double kReadLatencyMs = 50;

TEST(SimulatorClock, LogsHowFarEachFrameWasOffTheTrueTimeOfItsLastByte) {
  // The simulator reads the frame in the zone of its TZ, which it has from
  // this process, as the frame was written.
  const struct {
    const char* zone;
    milliseconds early;
    bool split;
  } cases[] = {
      {"UTC", 300ms, false},
      {"Europe/Moscow", 0ms, false},
      {"America/New_York", -400ms, false},
      {"Asia/Kolkata", 100ms, true},  // the line is taken from the later half's arrival
  };
  for (const auto& c : cases) {
    InZone zone(c.zone);
    testing::Simulator station;
    ToolEnd tool(station.port());
    const double aimed = WriteFrameAhead(tool.fd(), c.early, c.split);
    const auto logged = station.NextFrameOffsetMs(3000);
    ASSERT_TRUE(logged) << c.zone << ": no frame logged";
    EXPECT_LE(*logged, aimed + 0.01) << c.zone;
    EXPECT_GE(*logged, aimed - kReadLatencyMs) << c.zone;
  }
}

// A TCP connection to a port of 127.0.0.1, as "socket://127.0.0.1:P" names it.
int Connect(const std::string& socketName) {
  return testing::ConnectToLoopback(
      static_cast<std::uint16_t>(std::stoi(socketName.substr(socketName.rfind(':') + 1))));
}

TEST(SimulatorClock, BehindSer2netTheFrameArrivesAsWritten) {
  testing::Simulator station;
  testing::Ser2net server(station.port());
  // The raw port passes bytes as they come; the frame's offset then holds
  // ser2net's own passing-on too.
  const int fd = Connect(server.RawName());
  ASSERT_GE(fd, 0);
  const double aimed = WriteFrameAhead(fd, 200ms, false);
  const auto logged = station.NextFrameOffsetMs(3000);
  close(fd);
  ASSERT_TRUE(logged) << "no frame logged";
  EXPECT_LE(*logged, aimed + 0.01);
  EXPECT_GE(*logged, aimed - kReadLatencyMs);
}

// The read reply's time, as seconds since the epoch read in the local zone,
// when it is "HH:MM:SS DD.MM.YYYY Wd" and CR LF, with the weekday of its
// date; nothing otherwise.
std::optional<std::time_t> ReplyTime(const std::string& reply) {
  static const std::regex kReply(R"(^(\d\d):(\d\d):(\d\d) (\d\d)\.(\d\d)\.(\d{4}) (Su|Mo|Tu|We|Th|Fr|Sa)\r\n$)");
  std::smatch m;
  if (!std::regex_match(reply, m, kReply)) return std::nullopt;
  std::tm f{};
  f.tm_hour = std::stoi(m[1]);
  f.tm_min = std::stoi(m[2]);
  f.tm_sec = std::stoi(m[3]);
  f.tm_mday = std::stoi(m[4]);
  f.tm_mon = std::stoi(m[5]) - 1;
  f.tm_year = std::stoi(m[6]) - 1900;
  f.tm_isdst = -1;
  const std::time_t t = std::mktime(&f);
  static const char* const kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  if (m[7] != kDays[f.tm_wday]) return std::nullopt;
  return t;
}

// Up to `size` bytes of a reply, as many as came within 3 s.
std::string ReadReply(int fd, std::size_t size = 24) {
  std::string reply;
  char chunk[64];
  for (pollfd p{fd, POLLIN, 0}; reply.size() < size && poll(&p, 1, 3000) > 0;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  return reply;
}

TEST(SimulatorClock, TheReadReplyShowsTheDriftItStartedWith) {
  for (const double drift : {-2.4, 3600.0}) {
    testing::Simulator station({"--drift", std::to_string(drift)});
    ToolEnd tool(station.port());
    const Instant before = system_clock::now();
    ASSERT_EQ(write(tool.fd(), "R", 1), 1);
    const std::string reply = ReadReply(tool.fd());
    const Instant after = system_clock::now();
    const auto shown = ReplyTime(reply);
    ASSERT_TRUE(shown) << "not a time of the station's format: " << reply;
    const auto shift = duration_cast<system_clock::duration>(duration<double>(drift));
    EXPECT_GE(*shown, system_clock::to_time_t(floor<seconds>(before + shift))) << reply;
    EXPECT_LE(*shown, system_clock::to_time_t(floor<seconds>(after + shift + 10ms))) << reply;
  }
}

TEST(SimulatorClock, AfterAFrameItCountsOnFromTheFramesTime) {
  // Started an hour off, it is set to a day of its own choosing, and shows
  // that day counted on, whatever the computer's clock says.
  testing::Simulator station({"--drift", "3600"});
  ToolEnd tool(station.port());
  const char frame[] = {0x44, 31, 3, 5, 12, 0, 0, 3};  // 12:00:00 on Wednesday 5 March 2031
  ASSERT_EQ(write(tool.fd(), frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  const std::string logged = station.NextLine(3000);
  EXPECT_TRUE(std::regex_match(logged, std::regex(R"(^set-time frame 44 1F 03 05 0C 00 00 03: station clock now )"
                                                  R"(12:00:00 05\.03\.2031 We, frame off by [+-]\d+\.\d\d ms$)")))
      << logged;
  EXPECT_EQ(ReadReply(tool.fd(), 2), "OK");
  // Halfway through its next second: half a second's margin either way.
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(write(tool.fd(), "R", 1), 1);
  EXPECT_EQ(ReadReply(tool.fd()), "12:00:01 05.03.2031 We\r\n");
}

// A megabyte written at once would take the line 17 minutes; the station's
// clock must neither jump ahead by that nor stand still behind it.
TEST(SimulatorClock, AFloodFasterThanTheLineNeitherMovesNorFreezesTheClock) {
  testing::Simulator station;
  ToolEnd tool(station.port());
  const std::string nuls(64 * 1024, '\0');
  for (int i = 0; i < 16; ++i) {
    for (std::size_t at = 0; at < nuls.size();) {
      const ssize_t n = write(tool.fd(), nuls.data() + at, nuls.size() - at);
      ASSERT_GT(n, 0) << "write " << i;
      at += static_cast<std::size_t>(n);
    }
  }
  for (int read = 0; read < 2; ++read) {
    if (read == 1) std::this_thread::sleep_for(1500ms);
    const Instant before = system_clock::now();
    ASSERT_EQ(write(tool.fd(), "R", 1), 1);
    const auto shown = ReplyTime(ReadReply(tool.fd()));
    ASSERT_TRUE(shown) << "read " << read;
    EXPECT_GE(*shown, system_clock::to_time_t(before) - 1) << "read " << read;
    EXPECT_LE(*shown, system_clock::to_time_t(system_clock::now()) + 1) << "read " << read;
  }
  // And a frame after it is timed as on a quiet line.
  const double aimed = WriteFrameAhead(tool.fd(), 0ms, false);
  std::optional<double> logged;
  for (std::string line; !logged && !(line = station.NextLine(3000)).empty();) logged = testing::FrameOffsetMs(line);
  ASSERT_TRUE(logged) << "no frame logged";
  EXPECT_LE(*logged, aimed + 0.01);
  EXPECT_GE(*logged, aimed - kReadLatencyMs);
}

TEST(SimulatorClock, ANumberThatIsNoneIsAUsageError) {
  const struct {
    const char* option;
    const char* value;
  } cases[] = {
      {"--drift", ""},      {"--drift", "x"},         {"--drift", "2.4s"},
      {"--drift", "+-2"},   {"--drift", "1e3"},       {"--drift", "nan"},
      {"--drift", "inf"},   {"--drift", "2,4"},       {"--drift", "99999999999"},
      {"--rate", "fast"},   {"--rate", "+-5"},        {"--rate", "1e6"},
      {"--rate", "200000"}, {"--take-delay", "-1"},   {"--take-delay", "5ms"},
      {"--take-delay", ""}, {"--delay-jitter", "-5"}, {"--delay-jitter", "20ms"},
  };
  for (const auto& c : cases) {
    const testing::ProcessResult run = testing::RunProcess({STATION_SIMULATOR_PATH, c.option, c.value});
    EXPECT_EQ(run.exitStatus, 2) << c.option << " '" << c.value << "'";
    EXPECT_NE(run.err.find(c.option + std::string(" ")), std::string::npos) << "the usage is shown";
  }
}

}  // namespace
}  // namespace orvik
