// status --prometheus across two sites: real runs of setorvik-cli write
// each site's metrics file into the textfile folder of a real node
// exporter of its own, a real Prometheus scrapes both every second and
// labels each target with its site, and status reads every station back
// from the server's query API. Then the servers that fail it: none at the
// port, and a tiny HTTP server of the test's own that answers wrongly.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Child.h"
#include "tests/support/Cli.h"
#include "tests/support/Loopback.h"
#include "tests/support/PollUntil.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::ProcessResult;
using testing::ScratchFolder;
using testing::Simulator;
using json = nlohmann::json;

// Follows a station's figures from a setorvik-cli run through its metrics file, node exporter and
// Prometheus to the JSON and table of status, and checks them against the state kept locally.
// Where the answer has to be wrong or odd, CannedServer takes Prometheus's place: HttpAnswer
// builds the bytes, and the test compares the words, the values and the request line the server
// kept. The end-to-end test depends on its order: metrics files first, then exporters, then the
// configuration that names their addresses, then a wait until both targets are up. Proxies are
// switched off for the process before the first test runs.
const std::string kReplyFormat = "%H:%M:%S %d.%m.%Y %*";

// The servers are all on loopback: a proxy named by the environment
// must not take the test's requests elsewhere.
class NoProxy : public ::testing::Environment {
 public:
  // GoogleTest calls this before the first test, so processes that inherit the environment later
  // get both variables. Both spellings are set because programs differ in which they read, and "*"
  // exempts all hosts.
  void SetUp() override {
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
  }
};
// GoogleTest takes ownership of the object, hence the bare new. The variable exists to make the
// registration happen during static initialisation, before the tests are run.
const auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxy);

std::string Loopback(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// With -f curl prints no body for a status of 400 or above, and the exit status is dropped here,
// so a failure comes back as an empty string. The caller has to cope with that.
std::string Fetched(const std::string& url) { return testing::RunProcess({"/usr/bin/curl", "-sf", url}).out; }

// The station of the JSON whose port is `port`, or null.
json StationOf(const json& shown, const std::string& port) {
  // The first match wins, whatever its site, so the ports looked up must differ between sites. The
  // key "stations" must exist: a const lookup does not add it.
  for (const json& station : shown["stations"])
    if (station["port"] == port) return station;
  // Becomes a JSON null. The callers keep the result const, and looking up a key in a const null
  // throws, so a station that is missing fails the test at its first field.
  return nullptr;
}

// The site is in neither the command lines nor the metrics files: it comes from the labels in
// Prometheus's configuration. Finding "north" and "south" in the output therefore shows that the
// labels of the series were read.
TEST(CliPrometheus, ShowsEveryStationOfEverySite) {
  const ScratchFolder scratch("orvik-prometheus");
  const std::string north = (scratch / "north").string();
  const std::string south = (scratch / "south").string();
  std::filesystem::create_directory(north);
  std::filesystem::create_directory(south);

  // North: a station set by the fleet's command and one that is silent;
  // south: a station read precisely, 1.2 s ahead. The runs side by side.
  Simulator setStation({"--drift", "1.2"});
  // The silent station makes the north run fail in part, which gives the "no_station" row to look
  // for later.
  Simulator silent({"--silent"});
  Simulator readStation({"--drift", "1.2"});
  // The lambda holds references to locals declared before the future. Should an assertion below
  // leave the test early, the future's destructor waits for the run to end, so those locals
  // outlive their use.
  auto northRun = std::async(std::launch::async, [&] {
    return Cli({"--port", setStation.port(), "--port", silent.port(), "--reply-format", kReplyFormat, "set", "--verify",
                "--precise", "--max-drift", "0.5", "--metrics-file", north + "/setorvik.prom"});
  });
  const ProcessResult southRun = Cli({"--port", readStation.port(), "--reply-format", kReplyFormat, "read", "--precise",
                                      "--metrics-file", south + "/setorvik.prom"});
  ASSERT_EQ(southRun.exitStatus, 0) << southRun.err;
  const ProcessResult northRan = northRun.get();
  // One silent station is enough for exit status 1, although the other was set. The north metrics
  // file must hold both outcomes all the same, as the checks below need them.
  ASSERT_EQ(northRan.exitStatus, 1) << northRan.out << northRan.err;

  // The addresses are fixed before anything listens on them, because the same text goes to the
  // exporter as its listen address and into Prometheus's configuration as the target.
  const std::string northExporter = Loopback(testing::FreeLoopbackPort());
  const std::string southExporter = Loopback(testing::FreeLoopbackPort());
  const auto exporter = [](const std::string& folder, const std::string& address) {
    // With the default collectors off, the textfile collector is what supplies the stations'
    // series. It reads files ending in .prom, so the names given to --metrics-file above must keep
    // that ending.
    return std::make_unique<testing::Child>(std::vector<std::string>{
        "/usr/bin/prometheus-node-exporter", "--collector.disable-defaults", "--collector.textfile",
        "--collector.textfile.directory=" + folder, "--web.listen-address=" + address});
  };
  const auto northServing = exporter(north, northExporter);
  const auto southServing = exporter(south, southExporter);
  // Prometheus attaches a target's static labels to the series scraped from it, which is how site
  // gets onto them. The timeout is lowered with the interval because it may not be the longer of
  // the two.
  testing::WriteTextFile(scratch / "prometheus.yml",
                         "global: {scrape_interval: 1s, scrape_timeout: 1s}\n"
                         "scrape_configs:\n"
                         "  - job_name: node\n"
                         "    static_configs:\n"
                         "      - {targets: [\"" +
                             northExporter +
                             "\"], labels: {site: north}}\n"
                             "      - {targets: [\"" +
                             southExporter + "\"], labels: {site: south}}\n");
  const std::string server = "http://" + Loopback(testing::FreeLoopbackPort());
  const testing::Child prometheus({"/usr/bin/prometheus", "--config.file=" + (scratch / "prometheus.yml").string(),
                                   "--storage.tsdb.path=" + (scratch / "data").string(),
                                   "--web.listen-address=" + server.substr(7), "--log.level=warn"});
  // Both targets up: each has been scraped once at least.
  const bool up = testing::PollUntil(
      30000,
      [&] {
        // The last argument turns exceptions off: an empty or broken answer while the server
        // starts gives a discarded value, and the poll goes on.
        const json targets = json::parse(Fetched(server + "/api/v1/targets"), nullptr, false);
        if (targets.is_discarded() || !targets.contains("data")) return false;
        int healthy = 0;
        for (const json& target : targets["data"]["activeTargets"]) healthy += target["health"] == "up" ? 1 : 0;
        // A target that has not been scraped yet is not "up", so one quick exporter gives a count
        // of 1 and the wait continues.
        return healthy == 2;
      },
      200);
  ASSERT_TRUE(up) << prometheus.Err() << northServing->Err() << southServing->Err();

  // Declared outside the poll so that the last attempt's output serves both the failure message
  // and the checks that follow.
  ProcessResult shown;
  json object;
  const bool all = testing::PollUntil(
      10000,
      [&] {
        shown = Cli({"status", "--prometheus", server, "--json"});
        object = json::parse(shown.out, nullptr, false);
        // The order matters: a discarded value must not be indexed. If "stations" is missing, the
        // lookup adds a null, whose size is 0, and the poll tries again. Three is the two northern
        // stations plus the southern one.
        return shown.exitStatus == 0 && !object.is_discarded() && object["stations"].size() == 3;
      },
      200);
  ASSERT_TRUE(all) << shown.out << shown.err;

  // Each station as the state beside its own metrics file says it.
  const ProcessResult local = Cli({"status", "--metrics-file", north + "/setorvik.prom", "--json"});
  const json northState = json::parse(local.out);
  const json set = StationOf(object, setStation.port());
  const json setState = StationOf(northState, setStation.port());
  EXPECT_EQ(set["site"], "north");
  EXPECT_EQ(set["outcome"], "set");
  EXPECT_EQ(set["attempts"], 1);
  // Compared within a margin, not for equality, since the two figures reach the test as text by
  // different ways: one through the exporter and Prometheus, the other straight from the local
  // state.
  EXPECT_NEAR(set["last_attempt_timestamp_seconds"].get<double>(),
              setState["last_attempt_timestamp_seconds"].get<double>(), 0.01);
  EXPECT_NEAR(set["last_set_timestamp_seconds"].get<double>(), setState["last_set_timestamp_seconds"].get<double>(),
              0.01);
  EXPECT_NEAR(set["offset_seconds"].get<double>(), setState["offset_seconds"].get<double>(), 1e-6);
  EXPECT_NEAR(set["offset_uncertainty_seconds"].get<double>(), setState["offset_uncertainty_seconds"].get<double>(),
              1e-6);
  const json failed = StationOf(object, silent.port());
  EXPECT_EQ(failed["site"], "north");
  EXPECT_EQ(failed["outcome"], "no_station");
  // Unknown values take two forms: this key is present and null, while offset_seconds is left out
  // altogether. A reader of the JSON can tell the two apart, so a change from one form to the
  // other fails here.
  EXPECT_EQ(failed["last_success_timestamp_seconds"], nullptr);
  EXPECT_FALSE(failed.contains("offset_seconds"));
  const json read = StationOf(object, readStation.port());
  EXPECT_EQ(read["site"], "south");
  EXPECT_EQ(read["outcome"], "read");
  // The simulator was started 1.2 s ahead and this run did not set it, so the drift itself must
  // come back.
  EXPECT_NEAR(read["offset_seconds"].get<double>(), 1.2, 0.1);
  EXPECT_LT(read["offset_uncertainty_seconds"].get<double>(), 0.1);
  EXPECT_EQ(read["last_set_timestamp_seconds"], nullptr);
  // One run is no rate.
  EXPECT_FALSE(read.contains("rate_ppm"));
  EXPECT_EQ(read["rate_samples"], nullptr);

  const ProcessResult table = Cli({"status", "--prometheus", server});
  ASSERT_EQ(table.exitStatus, 0) << table.err;
  // The multiline flag lets ^ and $ match at the line ends within the table, so a pattern covers a
  // whole row. Ports are put in unescaped, which suits names such as /dev/pts/3.
  const auto row = [&](const std::string& pattern) {
    return std::regex_search(table.out, std::regex(pattern, std::regex::multiline));
  };
  EXPECT_TRUE(row("^SITE +STATION +LAST +AGE +SET +OFFSET +READ +RATE \\(ppm\\) +N$")) << table.out;
  // After the set the offset is small and shown in milliseconds with one decimal; the southern
  // row's 1.2 s is shown in seconds with three. The SET column has an age here and a dash in the
  // other two rows.
  EXPECT_TRUE(row("^north +" + setStation.port() + " +set +\\d+s +\\d+s +[+-]\\d+\\.\\dms ±\\d+\\.\\dms +\\d+s +- +-$"))
      << table.out;
  EXPECT_TRUE(row("^north +" + silent.port() + " +no_station +\\d+s +- +- +- +- +-$")) << table.out;
  EXPECT_TRUE(row("^south +" + readStation.port() + " +read +\\d+s +- +\\+1\\.\\d{3}s ±0\\.\\d{3}s +\\d+s +- +-$"))
      << table.out;
  // By site, then port: the north's two first.
  EXPECT_LT(table.out.find("north"), table.out.find("south")) << table.out;
}

// An HTTP server of the test's own on 127.0.0.1 that gives every request
// the same answer (none at all when it is empty), and keeps the request
// line of the first.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    // Listening starts before the constructor returns, so a client may connect at once, even
    // before the thread reaches accept. The port number is filled in here, and Address() depends
    // on it.
    listener_ = testing::ListenOnLoopback(port_, 8);
    serving_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    // Wakes the accept.
    shutdown(listener_, SHUT_RDWR);
    // The join comes before the closes: the thread uses listener_ and held_ without a lock, and a
    // descriptor closed under it could be given out again. A request in progress is finished
    // first.
    serving_.join();
    close(listener_);
    for (const int client : held_) close(client);
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::string Address() const { return "http://" + Loopback(port_); }
  std::string FirstRequestLine() {
    // Serve writes the line from its own thread. The string is copied under the lock and is empty
    // if no request has come.
    const std::lock_guard lock(mutex_);
    return firstLine_;
  }

 private:
  void Serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      // The way out of the loop: the destructor's shutdown makes accept fail.
      if (client < 0) return;
      std::string request;
      char bytes[4096];
      pollfd ready{client, POLLIN, 0};
      // A request may arrive in pieces, so reading goes on until the blank line that ends the
      // headers. Each wait is limited to 5 s, so that a client that stops sending cannot hold up
      // the thread, and with it the destructor, for good.
      while (request.find("\r\n\r\n") == std::string::npos && poll(&ready, 1, 5000) == 1) {
        const ssize_t got = read(client, bytes, sizeof bytes);
        if (got <= 0) break;
        request.append(bytes, static_cast<std::size_t>(got));
      }
      {
        const std::lock_guard lock(mutex_);
        // A later request does not overwrite the line. Without a line end, find gives npos and
        // whatever came is kept whole.
        if (firstLine_.empty()) firstLine_ = request.substr(0, request.find("\r\n"));
      }
      if (answer_.empty()) {
        // Kept open on purpose: closing it would tell the client that the exchange is over,
        // whereas the "Silent" case needs a server that says nothing. The destructor closes it.
        held_.push_back(client);
        continue;
      }
      // write may take fewer bytes than offered: if 100 of 250 go out, the next turn starts at
      // byte 100 with 150 left.
      for (std::size_t at = 0; at < answer_.size();) {
        const ssize_t put = write(client, answer_.data() + at, answer_.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      close(client);
    }
  }

  std::string answer_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::vector<int> held_;
  // Guards firstLine_ alone. The other members are set before the thread starts, or, like held_,
  // belong to it until the join.
  std::mutex mutex_;
  std::string firstLine_;
  std::thread serving_;
};

// Extra headers must each end in \r\n, because the blank line that closes the headers follows them
// directly. The length is counted from the body, so "busy" gives Content-Length: 4.
std::string HttpAnswer(const std::string& statusLine, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + statusLine +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

struct FailingCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::string answer;
  // Compared as a prefix. Entries that end in "(" stop where the detail in brackets begins, which
  // the test leaves open.
  std::string words;  // what status says after the address
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailingServer : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingServer, IsSaidInWords) {
  const FailingCase& c = GetParam();
  CannedServer server(c.answer);
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult shown = Cli({"status", "--prometheus", server.Address()});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(shown.exitStatus, 1) << shown.err;
  EXPECT_EQ(shown.out, "");
  EXPECT_TRUE(shown.err.starts_with("setorvik-cli: " + server.Address() + ": " + c.words)) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\n")) << shown.err;
  // Together with the two checks above this proves that the error is exactly one line. The request
  // line checked next is percent-encoded: %7B, %3D and %22 are {, = and a double quote.
  EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
  // The query is the API's, at the address given.
  EXPECT_TRUE(server.FirstRequestLine().starts_with("GET /api/v1/query?query=%7B__name__%3D~%22setorvik_"))
      << server.FirstRequestLine();
  // A server that never answers costs the whole exchange's bound (10 s),
  // no more: a generous margin for a loaded machine.
  if (c.answer.empty()) {
    // The lower bound shows that status really waited for its time limit and did not give up early
    // for another reason.
    EXPECT_GE(took.count(), 9.5);
  }
  EXPECT_LT(took.count(), 30.0);
}

// The cases also fix which reason comes first. A 400 with the API's JSON error is told in
// Prometheus's own words, while the 503, whose body is not JSON either, is told by its status and
// not as an answer that is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Cli, FailingServer,
    ::testing::Values(
        FailingCase{"NotJson", HttpAnswer("200 OK", "<html>hello</html>"),
                    "not Prometheus's query API: the answer is not JSON"},
        FailingCase{"JsonOfAnotherKind", HttpAnswer("200 OK", R"({"hello": "world"})"),
                    "not Prometheus's query API: the answer is JSON, but not the query API's"},
        FailingCase{"NoVector",
                    HttpAnswer("200 OK", R"({"status":"success","data":{"resultType":"scalar","result":[1,"2"]}})"),
                    "not Prometheus's query API: the answer holds no vector of series"},
        FailingCase{
            "SeriesMisshapen",
            HttpAnswer("200 OK",
                       R"({"status":"success","data":{"resultType":"vector","result":[{"metric":{},"value":7}]}})"),
            "not Prometheus's query API: a series of the answer is not as the query API writes one"},
        FailingCase{"QueryRefused",
                    HttpAnswer("400 Bad Request",
                               R"({"status":"error","errorType":"bad_data","error":"invalid parameter \"query\""})"),
                    "Prometheus refused the query: bad_data: invalid parameter \"query\""},
        FailingCase{"ErrorStatus", HttpAnswer("503 Service Unavailable", "busy"),
                    "the server answered with HTTP status 503"},
        // Were it followed, the port that nothing serves would be said instead.
        FailingCase{"Redirect", HttpAnswer("302 Found", "", "Location: http://127.0.0.1:1/elsewhere\r\n"),
                    "the server sends the query on to http://127.0.0.1:1/elsewhere, which is not followed"},
        FailingCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "the exchange with the server failed ("},
        FailingCase{"Silent", "", "no connection within 5 s, or no whole answer within 10 s ("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliPrometheus, SaysWhereNoServerAnswers) {
  // Nothing listens on the port, so the connection fails at once, unlike the "Silent" case. With
  // --json, too, standard output must stay empty.
  const std::string address = "http://" + Loopback(testing::FreeLoopbackPort());
  const ProcessResult shown = Cli({"status", "--prometheus", address, "--json"});
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_EQ(shown.out, "");
  EXPECT_TRUE(shown.err.starts_with("setorvik-cli: " + address + ": no server answers there (")) << shown.err;
}

// Values no metrics file writes (not a number, infinite, out of range, a
// fraction for a count) are unknown, never a crash or a wrong figure; a
// series without a site goes by its instance; a name is shown escaped.
TEST(CliPrometheus, ShowsOddValuesAsUnknown) {
  // The labels come as a ready piece of JSON without braces. The value is put in quotes, as the
  // query API writes sample values, and so NaN and +Inf can stand in valid JSON.
  const auto series = [](const std::string& name, const std::string& labels, const std::string& value) {
    return R"({"metric":{"__name__":")" + name + R"(",)" + labels + R"(},"value":[1766534712.5,")" + value + R"("]})";
  };
  const std::string zero = R"("port":"/dev/ttyS0","instance":"10.0.0.7:9100")";
  const std::string one = R"("port":"/dev/ttyS1\u001b[31m","site":"east","instance":"10.0.0.8:9100")";
  const std::string body =
      R"({"status":"success","data":{"resultType":"vector","result":[)" +
      series("setorvik_last_attempt_timestamp_seconds", zero, "NaN") + "," +
      series("setorvik_last_attempt_success", zero, "2") + "," +
      series("setorvik_last_set_timestamp_seconds", zero, "1e300") + "," +
      series("setorvik_drift_seconds", zero, "+Inf") + "," + series("setorvik_clock_rate_ratio", zero, "-Inf") + "," +
      series("setorvik_clock_rate_samples", zero, "2.5") + "," + series("setorvik_last_attempts", zero, "3") + "," +
      series("setorvik_last_failure_info", zero + R"(,"kind":"line_broken")", "1") + "," +
      series("setorvik_last_attempt_success", one, "1") + "," + series("setorvik_clock_rate_ratio", one, "0.000037") +
      "," + series("setorvik_clock_rate_uncertainty_ratio", one, "-1") + "," +
      series("node_textfile_mtime_seconds", R"("file":"setorvik.prom")", "1") + "]}}";
  // Serves both status runs below. The request line kept is that of the first, the one given the
  // trailing slash, which the last check of the test relies on.
  CannedServer server(HttpAnswer("200 OK", body));

  const ProcessResult table = Cli({"status", "--prometheus", server.Address() + "/"});
  ASSERT_EQ(table.exitStatus, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
  // The success value of 2 counts as unknown, so the outcome comes from the kind label of the
  // failure series. The six dashes are the columns from AGE to N.
  EXPECT_TRUE(
      std::regex_search(table.out, std::regex("\n10\\.0\\.0\\.7:9100 +/dev/ttyS0 +line_broken +- +- +- +- +- +-\n")))
      << table.out;
  // A success without a time of setting is shown as a read. The ratio 0.000037 times a million
  // gives the +37.00 ppm, and \S+ stands for the rest of the name in its escaped form.
  EXPECT_TRUE(std::regex_search(table.out, std::regex("\neast +/dev/ttyS1\\S+ +read +- +- +- +- +\\+37\\.00 +-\n")))
      << table.out;

  const ProcessResult shown = Cli({"status", "--prometheus", server.Address(), "--json"});
  ASSERT_EQ(shown.exitStatus, 0) << shown.err;
  const json object = json::parse(shown.out);
  ASSERT_EQ(object["stations"].size(), 2u) << shown.out;
  const json& zeroShown = object["stations"][0];
  EXPECT_EQ(zeroShown["site"], "10.0.0.7:9100");
  EXPECT_EQ(zeroShown["outcome"], "line_broken");
  EXPECT_EQ(zeroShown["attempts"], 3);
  EXPECT_EQ(zeroShown["last_attempt_timestamp_seconds"], nullptr);
  EXPECT_EQ(zeroShown["last_set_timestamp_seconds"], nullptr);
  EXPECT_FALSE(zeroShown.contains("offset_seconds"));
  EXPECT_FALSE(zeroShown.contains("rate_ppm"));
  EXPECT_EQ(zeroShown["rate_samples"], nullptr);
  const json& oneShown = object["stations"][1];
  // Only the table escapes the name. The JSON gives it back with its escape byte after parsing, so
  // that a program can match the port exactly.
  EXPECT_EQ(oneShown["port"], "/dev/ttyS1\x1b[31m");
  EXPECT_NEAR(oneShown["rate_ppm"].get<double>(), 37.0, 1e-9);
  // An uncertainty of -1 is out of range and becomes null, while the rate beside it is kept.
  EXPECT_EQ(oneShown["rate_uncertainty_ppm"], nullptr);
  // The address's trailing slash is not doubled.
  EXPECT_TRUE(server.FirstRequestLine().starts_with("GET /api/v1/query?query=")) << server.FirstRequestLine();
}

// Only http and https are asked, and only a server's address: the rest
// is a usage error before anything is sent.
TEST(CliPrometheus, RefusesWhatIsNoServersAddress) {
  // In turn: two other schemes, no scheme, no host, a path without a host, a query of its own, and
  // a space in the path.
  for (const std::string address : {"file:///etc/passwd", "ftp://127.0.0.1/", "127.0.0.1:9090", "http://",
                                    "http:///api", "http://127.0.0.1:9090/?query=up", "http://127.0.0.1:9090/a b"}) {
    const ProcessResult shown = Cli({"status", "--prometheus", address});
    // Status 2 marks a usage error, as against 1 for a server that was asked and failed.
    EXPECT_EQ(shown.exitStatus, 2) << address << ": " << shown.err;
    EXPECT_TRUE(shown.err.starts_with("setorvik-cli: --prometheus")) << address << ": " << shown.err;
  }
  const ProcessResult both = Cli({"status", "--prometheus", "http://127.0.0.1:9090", "--metrics-file", "x.prom"});
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_EQ(both.err, testing::ErrLine("",
                                       "status shows the state beside --metrics-file PATH or the series of "
                                       "--prometheus URL, not both") +
                          "Try 'setorvik-cli --help' for more information.\n");
  const ProcessResult withRead = Cli({"--port", "/dev/ttyS0", "read", "--prometheus", "http://127.0.0.1:9090"});
  EXPECT_EQ(withRead.exitStatus, 2);
  // rfind with position 0 looks at the very start and nowhere else, so this is a test for a
  // prefix; what follows the first line is left open.
  EXPECT_EQ(withRead.err.rfind(testing::ErrLine("", "--prometheus goes with status"), 0), 0u) << withRead.err;
}

}  // namespace
}  // namespace orvik
