// Independent peers: net-snmp's snmpget and snmpset against our simulator,
// and net-snmp's snmpd against our requests, decoder and response handler.
// Each test runs in its own network namespace on ports above 1024.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/live_data.h"
#include "devices/snmp/snmp_live_data.h"
#include "devices/snmp/snmp_poller.h"
#include "devices/snmp/snmp_response.h"
#include "tests/devices/snmp/snmp_fixture.h"
#include "tests/support/background_program.h"
#include "tests/support/link_test_client.h"
#include "tests/support/netns.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// The simulator script lines, the snmpd listen address and Get's agent:port argument all use this
// port. Exchange instead sends to the port the built request carries, and the fault test compares
// each reply's source port with this value.
constexpr uint16_t kPort = 16161;

using test::Child;

using test::Address;

// One request and the first datagram back (up to 1024 octets), with the
// sender's port; nothing after `ms`.
struct Reply {
  // Holds exactly the n octets that recvfrom returned, not the whole receive buffer.
  std::vector<uint8_t> bytes;
  // In host byte order (converted by ntohs). The otherport fault case expects this to differ from
  // kPort.
  uint16_t fromPort = 0;
};
// Opens one UDP socket, sends the request once and waits a single time for up to ms milliseconds.
// The result is empty on timeout or when recvfrom fails. When sock is non-null the descriptor is
// handed to the caller, who must close it; otherwise it is closed here.
std::optional<Reply> Exchange(const SnmpRequest& req, int ms = 2000, int* sock = nullptr) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The request's address goes into s_addr unconverted, so it is already in network byte order,
  // while the port needs htons.
  to.sin_addr.s_addr = req.address;
  to.sin_port = htons(req.port);
  sendto(fd, req.bytes.data(), req.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{fd, POLLIN, 0};
  std::optional<Reply> r;
  // poll returns 1 only when this single descriptor is readable. A timeout (0) or an error (-1)
  // both leave r empty.
  if (poll(&p, 1, ms) == 1) {
    uint8_t buf[kSnmpReceiveSize];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Only the first datagram is read; anything queued after it is discarded when the socket
    // closes.
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) r = Reply{std::vector<uint8_t>(buf, buf + n), ntohs(from.sin_port)};
  }
  if (sock) {
    *sock = fd;
  } else {
    close(fd);
  }
  return r;
}

// A net-snmp tool's standard and error output.
std::string Tool(std::vector<std::string> argv) {
  std::string out;
  // The exit status is not returned, so callers judge success only by searching this text for
  // strings such as "Timeout", "noSuchName" or "badValue".
  test::RunProgram(argv, out, true);
  return out;
}
// Builds an SNMPv1 snmpget with numeric output (-On), a one-second timeout and one retry. An
// unanswered request therefore ends after about two tries with "Timeout" in the text. All oids
// travel in one request.
std::string Get(const std::string& agent, const std::vector<std::string>& oids,
                const std::string& community = "public") {
  std::vector<std::string> argv = {"/usr/bin/snmpget", "-v1", "-c", community, "-On", "-t", "1", "-r", "1",
                                   agent + ":" + std::to_string(kPort)};
  argv.insert(argv.end(), oids.begin(), oids.end());
  return Tool(argv);
}

// Each test gets a fresh temporary directory for its scripts, configs and logs.
class SnmpPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp stops the test body from running, so nothing binds the test ports when
    // no private namespace is available.
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
    setenv("MIBS", "", 1);  // net-snmp tools: numeric names only, no MIB files
  }
  test::TempDir dir;
};

TEST_F(SnmpPeers, NetSnmpToolsReadAndSetEverySimulatorFamily) {
  const std::string script = dir.file("sim.txt");
  // Rewrites the whole file on each call, so the reload below keeps the four agents and only
  // appends the extra lines after them.
  auto writeScript = [&](const std::string& extra) {
    std::ofstream(script) << "agent ups 127.0.0.10:16161 maker\n"
                             "agent inv 127.0.0.11:16161 device\n"
                             "unit inv 3\nunit inv 100\n"
                             "agent std 127.0.0.12:16161 upsmib\n"
                             "value std 1.3.6.1.2.1.33.1.9.1.0 a 10.1.2.3\n"
                             "agent sys 127.0.0.13:16161 system community=secret\n"
                          << extra;
  };
  writeScript("");
  // The simulator's output goes to sim.log. waitFor blocks until the given text appears, so no
  // request is sent before the agents are bound.
  Child sim({test::BuiltProgram("tools/snmp_sim"), script}, dir.file("sim.log"));
  ASSERT_TRUE(sim.waitFor("ready")) << sim.output();

  // type holds the snmpset type letter; an empty type skips the set. shown is the text expected in
  // both the snmpset echo and the later snmpget output.
  struct Case {
    std::string agent, oid, type, value, shown;
  };
  // The type letters are snmpset's own: i INTEGER, s STRING, o OID, u unsigned (shown as Gauge32),
  // a IpAddress, t Timeticks.
  const std::vector<Case> cases = {
      {"127.0.0.10", "1.3.6.1.4.1.7321.2.4.3.2.0", "i", "-7", "INTEGER: -7"},
      {"127.0.0.10", "1.3.6.1.4.1.7321.2.4.1.4.0", "s", "2.1c", "STRING: \"2.1c\""},
      {"127.0.0.10", "1.3.6.1.2.1.1.2.0", "o", "1.3.6.1.4.1.7321.2.4.9", "OID: .1.3.6.1.4.1.7321.2.4.9"},
      {"127.0.0.11", "1.3.6.1.4.1.7321.2.20.3.4.3.0", "i", "77", "INTEGER: 77"},
      {"127.0.0.11", "1.3.6.1.4.1.7321.2.20.100.2.3.0", "i", "640", "INTEGER: 640"},
      {"127.0.0.12", "1.3.6.1.2.1.33.1.6.1.0", "u", "3", "Gauge32: 3"},
      {"127.0.0.12", "1.3.6.1.2.1.33.1.3.1.0", "", "", "Counter32: 0"},  // snmpset has no Counter32
      {"127.0.0.12", "1.3.6.1.2.1.33.1.9.1.0", "a", "10.9.8.7", "IpAddress: 10.9.8.7"},
      {"127.0.0.12", "1.3.6.1.2.1.1.3.0", "t", "4242", "Timeticks: (4242)"},
  };
  for (const Case& c : cases) {
    // For the Counter32 row, set is just c.shown, so the first check passes trivially and only the
    // read is tested.
    std::string set = c.type.empty() ? c.shown : Tool({"/usr/bin/snmpset", "-v1", "-c", "public", "-On", "-t", "1", "-r", "1",
                           c.agent + ":" + std::to_string(kPort), c.oid, c.type, c.value});
    // snmpset prints the bindings the agent returned, so this checks that the simulator accepted
    // the value and answered with it.
    EXPECT_NE(set.find(c.shown), std::string::npos) << c.oid << ": " << set;
    std::string got = Get(c.agent, {c.oid});
    EXPECT_NE(got.find(c.shown), std::string::npos) << c.oid << ": " << got;
  }
  // The system family answers its own community only; a missing object is
  // noSuchName there, NULL in the maker family; a wrong type is badValue.
  EXPECT_NE(Get("127.0.0.13", {"1.3.6.1.2.1.1.5.0"}, "secret").find("STRING: \"sys\""), std::string::npos);
  // Without "secret" the default "public" is used. The system agent stays silent and snmpget
  // reports Timeout after its retry.
  EXPECT_NE(Get("127.0.0.13", {"1.3.6.1.2.1.1.5.0"}).find("Timeout"), std::string::npos);
  // Both objects travel in one v1 request, so the single missing one turns the whole answer into a
  // noSuchName error.
  EXPECT_NE(Get("127.0.0.13", {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.99.0"}, "secret").find("noSuchName"),
            std::string::npos);
  EXPECT_NE(Get("127.0.0.10", {"1.3.6.1.4.1.7321.2.4.3.99.0"}).find("NULL"), std::string::npos);
  // Setting this Gauge32 object with the INTEGER type letter i must be rejected with badValue
  // rather than stored.
  EXPECT_NE(Tool({"/usr/bin/snmpset", "-v1", "-c", "public", "127.0.0.12:16161", "1.3.6.1.2.1.33.1.6.1.0",
                 "i", "1"})
                .find("badValue"),
            std::string::npos);

  // A new script on SIGHUP; counts by agent on SIGUSR1.
  writeScript("value ups 1.3.6.1.4.1.7321.2.4.3.3.0 i 555\n");
  // SIGHUP makes the simulator reread the rewritten script; "reloaded" marks when the new value is
  // served.
  sim.signal(SIGHUP);
  ASSERT_TRUE(sim.waitFor("reloaded"));
  EXPECT_NE(Get("127.0.0.10", {"1.3.6.1.4.1.7321.2.4.3.3.0"}).find("INTEGER: 555"), std::string::npos);
  sim.signal(SIGUSR1);
  // 8 is the ups agent's total for this test. It counts the three snmpset and three snmpget calls
  // from the table, the NULL probe, and the read after the reload, so the count survives the
  // SIGHUP.
  EXPECT_TRUE(sim.waitFor("requests ups 127.0.0.10:16161 8")) << sim.output();
}

// The maker UPS as net-snmp reads it: battery dates as YYYYMMDD, and with
// its on-battery word set the load on the battery, the battery discharging
// and the input gone; the word cleared, the healthy unit again.
TEST_F(SnmpPeers, MakerUpsOnBatteryAnswersAsAUnitOnBattery) {
  const std::string script = dir.file("sim.txt");
  // Only the maker agent is needed; its battery dates and healthy readings are the simulator's own
  // starting values.
  std::ofstream(script) << "agent ups 127.0.0.10:16161 maker\n";
  Child sim({test::BuiltProgram("tools/snmp_sim"), script}, dir.file("sim.log"));
  ASSERT_TRUE(sim.waitFor("ready")) << sim.output();
  const std::string maker = "1.3.6.1.4.1.7321.2.4.";
  // Items are given as "group.item", and the instance ".0" is appended here.
  auto get = [&](const std::string& item) { return Get("127.0.0.10", {maker + item + ".0"}); };
  EXPECT_NE(get("7.10").find("STRING: \"20250315\""), std::string::npos) << get("7.10");
  EXPECT_NE(get("7.11").find("STRING: \"20290315\""), std::string::npos) << get("7.11");
  struct Item {
    const char* item;
    const char* mains;
    const char* battery;
  };
  const Item items[] = {{"5.1", "INTEGER: 0", "INTEGER: 1"},     // output source
                        {"7.3", "INTEGER: 0", "INTEGER: 3"},     // battery status
                        {"4.3", "INTEGER: 2300", "INTEGER: 0"},  // input voltage
                        {"9.2", "INTEGER: 0", "INTEGER: 1"}};    // the alarm word
  // Setting "1" first and then "0" checks both that the unit switches to battery and that it
  // recovers, not just the starting state.
  for (const char* word : {"1", "0"}) {
    const std::string set =
        Tool({"/usr/bin/snmpset", "-v1", "-c", "public", "-On", "-t", "1", "-r", "1",
              "127.0.0.10:" + std::to_string(kPort), maker + "9.2.0", "i", word});
    // If the set was not accepted, the reads below would be checking the wrong state, so the test
    // stops here.
    ASSERT_NE(set.find(std::string("INTEGER: ") + word), std::string::npos) << set;
    for (const Item& i : items) {
      // The first character of the word picks which column of the items table is expected.
      const char* want = word[0] == '1' ? i.battery : i.mains;
      EXPECT_NE(get(i.item).find(want), std::string::npos)
          << i.item << " word " << word << ": " << get(i.item);
    }
  }
}

TEST_F(SnmpPeers, SimulatorFaultsAsOurDecoderSeesThem) {
  const std::string script = dir.file("sim.txt");
  // One maker agent per fault, each on its own loopback address. The late agent's delay outlasts
  // the 800 ms wait used below, so it is expected to look silent.
  std::ofstream(script) << "agent ok 127.0.0.20:16161 maker\n"
                           "agent silent 127.0.0.21:16161 maker\nfault silent silence\n"
                           "agent late 127.0.0.22:16161 maker\nfault late late 1500\n"
                           "agent wrongid 127.0.0.23:16161 maker\nfault wrongid wrongid\n"
                           "agent otherport 127.0.0.24:16161 maker\nfault otherport otherport\n"
                           "agent big 127.0.0.25:16161 maker\nfault big big\n"
                           "agent garbage 127.0.0.26:16161 maker\nfault garbage garbage\n"
                           "agent trap 127.0.0.27:16161 maker\nfault trap trap\n"
                           "agent getreq 127.0.0.28:16161 maker\nfault getreq getrequest\n"
                           "agent alarm 127.0.0.29:16161 maker\nalarm alarm 1.3.6.1.4.1.7321.2.4.9.1.0 2\n";
  Child sim({test::BuiltProgram("tools/snmp_sim"), script}, dir.file("sim.log"));
  ASSERT_TRUE(sim.waitFor("ready")) << sim.output();

  // wantDecode is SnmpDecodeMessage's return value (0 for a full decode, -1 for a rejected one, 2
  // for the trap row). The value -2 is this test's own marker for no reply in time. samePort and
  // sameId say whether the reply comes from kPort and echoes request id 7.
  struct Case {
    const char* address;
    int wantDecode;   // -2: nothing arrives in time
    bool samePort;
    bool sameId;
    uint8_t pdu;
  };
  const std::vector<Case> cases = {
      {"127.0.0.20", 0, true, true, kPduGetResponse},  {"127.0.0.21", -2, true, true, 0},
      {"127.0.0.22", -2, true, true, 0},               {"127.0.0.23", 0, true, false, kPduGetResponse},
      {"127.0.0.24", 0, false, true, kPduGetResponse}, {"127.0.0.25", -1, true, true, 0},
      {"127.0.0.26", -1, true, true, 0},               {"127.0.0.27", 2, true, true, kPduTrap},
      {"127.0.0.28", 0, true, true, kPduGetRequest},
  };
  for (const Case& c : cases) {
    // A fresh node, entry and codecs for each case, so one fault cannot leave cursor or mask state
    // behind for the next.
    DeviceNode node;
    test::MakeSnmpNode(node, kMibMakerUps);
    node.setResolvedAddress(Address(c.address));
    SnmpDeviceEntry entry;
    SnmpCodec codec, dec;
    SnmpRequest req;
    // The request id follows the tick's whole seconds modulo 128: the poller test's tick 300500
    // gives 300 & 127. Tick 7000 therefore gives id 7, which sameId compares against.
    ASSERT_EQ(SnmpPollDevice(codec, entry, node, 7000, nullptr, &req), SnmpBuild::kReady);
    std::optional<Reply> r = Exchange(req, 800);
    if (c.wantDecode == -2) {
      EXPECT_FALSE(r) << c.address;
      continue;
    }
    ASSERT_TRUE(r) << c.address;
    EXPECT_EQ(SnmpDecodeMessage(dec, r->bytes), c.wantDecode) << c.address;
    EXPECT_EQ(r->fromPort == kPort, c.samePort) << c.address;
    // A rejected decode leaves no message fields worth checking.
    if (c.wantDecode < 0) continue;
    EXPECT_EQ(dec.message.pdu, c.pdu) << c.address;
    // Only full decodes (0) carry a request id to compare; the trap row decodes to 2 and skips
    // this check.
    if (c.wantDecode == 0) {
      EXPECT_EQ(dec.message.requestId == 7, c.sameId) << c.address;
    }
  }

  // The alarm word comes and goes: 0, 0, 1, 1, 0 by request.
  DeviceNode node;
  test::MakeSnmpNode(node, kMibMakerUps);
  node.setResolvedAddress(Address("127.0.0.29"));
  std::vector<int32_t> seen;
  for (int k = 0; k < 5; ++k) {
    SnmpDeviceEntry entry;
    // With every mask cleared except bit 0 of group 9, the only object requested is 9.1, the alarm
    // object named in the script.
    entry.pollMasks.fill(0);
    entry.pollMasks[9] = 1;
    // A budget of 1 keeps each request to that single binding, so bindings()[0] is the alarm word.
    node.block(BlockKind::kSnmp)->putI16(snmp_off::kRequestBudget, 1);
    SnmpCodec codec, dec;
    SnmpRequest req;
    ASSERT_EQ(SnmpPollDevice(codec, entry, node, 0, nullptr, &req), SnmpBuild::kReady);
    std::optional<Reply> r = Exchange(req);
    ASSERT_TRUE(r);
    ASSERT_EQ(SnmpDecodeMessage(dec, r->bytes), 0);
    seen.push_back(dec.bindings()[0].integer);
  }
  // Five requests were sent to .29, matching the count the simulator reports at exit.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1, 0}));
  sim.stop(SIGTERM);
  // The per-agent counts appear in the output after SIGTERM. The fault loop above sent nothing to
  // .29, so the total is exactly the five from this loop.
  EXPECT_NE(sim.output().find("requests alarm 127.0.0.29:16161 5"), std::string::npos) << sim.output();
}

TEST_F(SnmpPeers, SnmpdAnswersOurRequests) {
  // Every object our first requests ask for, by MibType.
  std::string conf =
      "rocommunity public 127.0.0.0/8\n"
      "rwcommunity private 127.0.0.0/8\n"
      "sysName ups-room\nsysLocation hall 2\n"  // sysContact stays writable
      "sysObjectID 1.3.6.1.4.1.7321.2.20\n"
      "override 1.3.6.1.4.1.7321.2.4.1.2.0 octet_str \"3000VA\"\n"
      "override -rw 1.3.6.1.4.1.7321.2.4.8.1.0 integer 0\n";
  // Each triple is group, item and value, written as override of maker object group.item.0. For
  // example, {3, 1, 231} serves 231 at the maker object 3.1.0, which later lands in the UPS
  // block's slot 20.
  const int makerObjects[][3] = {{3, 1, 231}, {4, 1, 2}, {5, 3, 48}, {6, 2, 0},  {7, 6, 9},   {8, 2, 12},
                                 {9, 1, 1},   {10, 1, 11}, {10, 2, 12}, {10, 3, 13}, {10, 4, 14}};
  for (auto& o : makerObjects) {
    conf += "override 1.3.6.1.4.1.7321.2.4." + std::to_string(o[0]) + "." + std::to_string(o[1]) +
            ".0 integer " + std::to_string(o[2]) + "\n";
  }
  // The device MIB's groups 1 to 3 have 2, 4 and 9 items. Each value is group*100+item, so group 3
  // item 2 serves 302, which makes each value reveal where it lands.
  for (int g = 1; g <= 3; ++g) {
    for (int i = 1; i <= (g == 1 ? 2 : g == 2 ? 4 : 9); ++i) {
      conf += "override 1.3.6.1.4.1.7321.2.20.3." + std::to_string(g) + "." + std::to_string(i) +
              ".0 integer " + std::to_string(g * 100 + i) + "\n";
    }
  }
  conf += "override 1.3.6.1.4.1.7321.2.20.100.2.3.0 integer 640\n"
          "override 1.3.6.1.4.1.7321.2.20.100.2.4.0 integer 215\n";
  std::ofstream(dir.file("snmpd.conf")) << conf;
  Child snmpd({"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", dir.file("snmpd.conf"), "udp:127.0.0.9:16161"},
              dir.file("snmpd.log"), {"SNMP_PERSISTENT_DIR=" + dir.file("persist"), "MIBS="});
  // Up once it answers.
  ASSERT_TRUE(test::Eventually(
      [&] { return Get("127.0.0.9", {"1.3.6.1.2.1.1.5.0"}).find("ups-room") != std::string::npos; }, 30000,
      100))
      << snmpd.output();

  // Nodes behind 127.0.0.9: the one we poll, and the sensor at UPSID 32.
  std::vector<std::unique_ptr<DeviceNode>> nodes;
  // Sized once to three and indexed like nodes, so the &entries[k] pointers handed out by findPeer
  // stay valid. Nodes are held by unique_ptr for the same reason as the vector grows.
  std::vector<SnmpDeviceEntry> entries(3);
  FakeClock clock(5000);
  SnmpResponseContext ctx;
  ctx.clock = &clock;
  // Matches both the resolved address and the UPSID; an empty SnmpPeer means no such node.
  ctx.findPeer = [&](uint32_t address, int16_t upsId) {
    for (size_t k = 0; k < nodes.size(); ++k) {
      if (nodes[k]->resolvedAddress() == address && nodes[k]->upsId() == upsId) {
        return SnmpPeer{nodes[k].get(), &entries[k]};
      }
    }
    return SnmpPeer{};
  };
  // An ASSERT failing inside this lambda only returns from the lambda; the test body carries on
  // and reports the failure at the end.
  auto poll = [&](size_t k) {
    SnmpCodec codec, dec;
    SnmpRequest req;
    ASSERT_EQ(SnmpPollDevice(codec, entries[k], *nodes[k], clock.tickMs(), nullptr, &req), SnmpBuild::kReady);
    std::optional<Reply> r = Exchange(req);
    ASSERT_TRUE(r);
    ASSERT_EQ(SnmpDecodeMessage(dec, r->bytes), 0);
    SnmpApplyResponse(ctx, dec, entries[k], *nodes[k]);
  };
  auto add = [&](uint8_t mib, int16_t upsId) {
    nodes.push_back(std::make_unique<DeviceNode>());
    test::MakeSnmpNode(*nodes.back(), mib, upsId);
    nodes.back()->setResolvedAddress(Address("127.0.0.9"));
    return nodes.back().get();
  };
  // The order of the add calls fixes the indexes 0, 1 and 2 that poll() and entries use.
  DeviceNode* dev = add(kMibUnknown, 3);
  DeviceNode* sensor = add(kMibSensor, 32);
  DeviceNode* ups = add(kMibMakerUps, 1);

  // Discovery: snmpd lacks the maker identification object (noSuchName, 5),
  // which the next request leaves out; then it identifies the device MIB.
  poll(0);
  // noSuchName's error index 5 is 1-based, so the fifth discovery object is recorded as bit 4.
  EXPECT_EQ(entries[0].discoveryMissing, 1u << 4);
  EXPECT_EQ(dev->mibType(), kMibUnknown);
  poll(0);
  // The second request leaves that object out. snmpd's configured sysObjectID then identifies the
  // device MIB, turning the node into an inverter.
  EXPECT_EQ(dev->mibType(), kMibInverter);
  LiveDataBlock& db = *dev->block(BlockKind::kSnmp);
  EXPECT_EQ(db.text(snmp_off::kSysName, snmp_off::kSysNameSize), "ups-room");
  EXPECT_EQ(db.text(snmp_off::kSysLocation, snmp_off::kSysLocationSize), "hall 2");
  // The config does not set sysContact, so snmpd supplies its own text; only its presence is
  // checked.
  EXPECT_NE(db.text(snmp_off::kSysContact, snmp_off::kSysContactSize), "");
  // As an inverter now: groups 1..3 of unit 3.
  poll(0);
  // Using the group*100+item values: group 1 item 2 lands in slot 21, group 2 item 2 in slot 17,
  // group 3 item 2 in slot 0, and group 3 item 9 in slot 7.
  EXPECT_EQ(db.slot(21), 102);
  EXPECT_EQ(db.slot(17), 202);
  EXPECT_EQ(db.slot(0), 302);
  EXPECT_EQ(db.slot(7), 309);

  // Only the sensor at UPSID 32 receives the unit-100 objects, 640 and 215, in slots 0 and 1.
  poll(1);
  EXPECT_EQ(sensor->block(BlockKind::kSnmp)->slot(0), 640);
  EXPECT_EQ(sensor->block(BlockKind::kSnmp)->slot(1), 215);

  // The maker overrides from makerObjects show up by slot: 3.1 in 20, 5.3 in 39, 7.6 in 68, 8.2 in
  // 73 and 10.4 in 77. The alarm word 9.1 goes into kAlarmWords.
  poll(2);
  LiveDataBlock& ub = *ups->block(BlockKind::kSnmp);
  EXPECT_EQ(ub.text(snmp_off::kText1Item2, snmp_off::kText1Item2Size), "3000VA");
  EXPECT_EQ(ub.slot(20), 231);
  EXPECT_EQ(ub.slot(39), 48);
  EXPECT_EQ(ub.slot(68), 9);
  EXPECT_EQ(ub.slot(73), 12);
  EXPECT_EQ(ub.slot(77), 14);
  EXPECT_EQ(ub.i32(snmp_off::kAlarmWords), 1);

  // SetRequests: a maker object and sysContact, read back by snmpget.
  ups->setCommunity("private");
  for (auto [group, item, value, name] :
       std::vector<std::tuple<int, int, std::string, std::string>>{{8, 0, "2", "nupsTestType(r/w)"},
                                                                   {0, 3, "night shift", "\"sysContact"}}) {
    SnmpCodec codec, dec;
    SnmpRequest req;
    // Group 8 item 0 is sent as maker object 8.1.0, and group 0 item 3 is sent as sysContact. Both
    // are read back by snmpget below.
    ASSERT_EQ(SnmpBuildSet(codec, *ups, group, item, value, name, 9000, nullptr, &req), SnmpBuild::kReady);
    std::optional<Reply> r = Exchange(req);
    ASSERT_TRUE(r);
    ASSERT_EQ(SnmpDecodeMessage(dec, r->bytes), 0);
    EXPECT_EQ(dec.message.pdu, kPduGetResponse);
    // An error status of 0 means snmpd accepted the set. The snmpget afterwards confirms that the
    // value was actually stored.
    EXPECT_EQ(dec.message.errorStatus, 0) << group;
  }
  std::string got = Get("127.0.0.9", {"1.3.6.1.4.1.7321.2.4.8.1.0", "1.3.6.1.2.1.1.4.0"});
  EXPECT_NE(got.find("INTEGER: 2"), std::string::npos) << got;
  EXPECT_NE(got.find("STRING: \"night shift\""), std::string::npos) << got;
}

}  // namespace
}  // namespace lark
