// A console before a fleet of N SNMP devices (1000 and 10,000), against a
// real Larkcore the script starts (bench/console_fleet_bench.sh), the console
// link headless on its own loop with the console's own alarm checks:
//   - the first full device list: the round of full entries the service
//     gives, asked for back to back, until every device of the console's tree
//     has taken its entry; the console thread's CPU time for it, and the
//     time per device (goal: no faster growth than the devices);
//   - then --seconds of the console's usual running (status polls every 100 ms
//     tick, the alarm checks every second tick, popup lines, screen saver
//     resets as processes): the gaps between two 100 ms link ticks, p50, p99
//     and the longest (goal: p99 under 150 ms at 10,000 devices);
//   - with --picture W H instead: the window thread's longest gap (a 10 ms
//     Qt timer) while the map loads a W x H picture, beside the same picture
//     decoded on the window thread.
//
//   console_fleet_bench --devices N --console DIR [--seconds S] [--server IP]
//   console_fleet_bench --picture W H
// The records' headers before Qt's: its keywords would take their field `slots`.
#include "console/link/console_alarms.h"
// (keep first)
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/link/device_endpoints.h"
#include "console/link/link_driver.h"
#include "console/link/request_frame.h"
#include "console/map/map_view.h"
#include "console/map/picture_decode.h"
#include "console/shell/console_context.h"
#include "linkserver/link_frame.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/screen_saver.h"

namespace {

using namespace lark;
using Steady = std::chrono::steady_clock;

constexpr uint8_t kUnapplied = 0xFF;  // the bench's mark on a device no full entry reached yet

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

struct Shell final : LinkShell {
  explicit Shell(DeviceTree& t, LanguageTables& l) : tree(t), tables(l) {}
  void configurationLoaded(const std::string& mapPath) override { loaded = LoadDownloadedMap(tree, mapPath); }
  void actionTablesLoaded(std::vector<std::pair<ActionFamily, ActionTable>> t) override {
    tables.applyActionTables(std::move(t));
  }
  DeviceTree& tree;
  LanguageTables& tables;
  bool loaded = false;
};

void CollectDevices(DeviceNode& n, std::vector<DeviceNode*>& out) {
  if (!n.isGroup()) out.push_back(&n);
  for (const auto& c : n.children()) CollectDevices(*c, out);
}

int FleetRun(int devices, const std::string& consoleDir, const std::string& server, int seconds) {
  SystemClock clock;
  EventLoop loop;
  EpollReactor reactor{loop};
  DeviceTree tree;
  ConsoleEndpoints endpoints;  // as the console's map: devices past it are not monitored
  tree.setEndpoints(endpoints);
  LanguageTables tables(consoleDir);
  tables.load("English");
  Shell shell{tree, tables};
  ServiceSettings settings;
  std::array<RecipientItem, kListRows> items{};
  int popups = 0, resets = 0;
  std::vector<pid_t> children;
  ScreenSaverReset reset([&] {
    ++resets;
    return Spawn({"true"});
  });
  ConsoleAlarms alarms(tree, settings, items, tables, clock, consoleDir, nullptr,
                       ConsoleAlarmPeers{[&](const std::string&) {
                                           ++popups;
                                           const pid_t pid = reset(clock.tickMs());
                                           if (pid > 0) children.push_back(pid);
                                         },
                                         [] { return false; }, nullptr, nullptr});
  alarms.resetSoundCounters();
  ServiceLink link{reactor, clock, tree, shell, consoleDir, [] { return 0; }};
  link.start();
  link.setServer(server);
  link.setAutoConnect(true);
  if (!ArmLinkTimers(reactor, link)) return 1;
  std::vector<Steady::time_point> ticks;
  bool measuring = false;
  reactor.setTimer(kTimerLink, 100, [&] {
    if (measuring) ticks.push_back(Steady::now());
    link.linkTick();
  });
  int second = 0;
  reactor.setTimer(kTimerSecond, 1000, [&] {
    link.secondTick();
    alarms.decrementSoundCounters();
    if (++second % 2 == 0) alarms.check();
    std::erase_if(children, [](pid_t p) { return ReapChild(p); });
  });

  const auto until = [&](const std::function<bool()>& done, int ms) {
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    while (Steady::now() < end) {
      loop.runOnce(20);
      if (done()) return true;
    }
    return false;
  };
  if (!until([&] { return link.state() == LinkState{7, 0} && shell.loaded; }, 120000)) {
    std::fprintf(stderr, "the link stopped at state %d/%d\n", link.state().state, link.state().sub);
    return 1;
  }
  std::vector<DeviceNode*> nodes;
  CollectDevices(tree.root(), nodes);
  if (static_cast<int>(nodes.size()) != devices) {
    std::fprintf(stderr, "the console's map holds %zu devices, not %d\n", nodes.size(), devices);
    return 1;
  }
  for (DeviceNode* n : nodes) n->setMibType(kUnapplied);

  // The first full list, asked for back to back on the request queue.
  const uint16_t root = tree.root().idU16();
  const std::vector<uint8_t> ask = BuildRequestFrame(
      kLinkCmdGetDeviceData, 3, std::vector<uint8_t>{static_cast<uint8_t>(root >> 8), static_cast<uint8_t>(root), 0x03, 0xE8});
  size_t left = nodes.size();
  const auto applied = [&] {
    while (left > 0 && nodes[left - 1]->mibType() != kUnapplied) --left;
    if (left > 0) return false;
    return std::none_of(nodes.begin(), nodes.end(), [](DeviceNode* n) { return n->mibType() == kUnapplied; });
  };
  const double cpu0 = ThreadCpuMs();
  const auto wall0 = Steady::now();
  const bool whole = until(
      [&] {
        if (link.queues().count(kRequestQueue) == 0)
          link.queues().put(0, kReplyQueue, kRequestQueue, kKindRequest, kLinkCmdGetDeviceData, 4500, 0, ask);
        return applied();
      },
      300000);
  const double fullCpu = ThreadCpuMs() - cpu0, fullWall = Ms(Steady::now() - wall0);
  if (!whole) {
    std::fprintf(stderr, "the first full list did not reach every device\n");
    return 1;
  }

  // The usual running: polls, alarm checks, popups.
  measuring = true;
  until([] { return false; }, seconds * 1000);
  std::vector<double> gaps;
  for (size_t i = 1; i < ticks.size(); ++i) gaps.push_back(Ms(ticks[i] - ticks[i - 1]));
  KillLinkTimers(reactor);
  link.close();
  for (pid_t p : children) {
    while (!ReapChild(p)) loop.runOnce(10);
  }
  std::printf("%8d %14.1f %14.1f %12.2f %10.1f %10.1f %10.1f %8d %8d\n", devices, fullWall, fullCpu,
              fullCpu * 1e3 / devices, Percentile(gaps, 0.5), Percentile(gaps, 0.99),
              gaps.empty() ? -1 : *std::max_element(gaps.begin(), gaps.end()), popups,
              resets);
  return 0;
}

// The longest gap between two ticks of a 10 ms timer while `work` runs,
// until `done`.
double LongestGap(const std::function<void()>& work, const std::function<bool()>& done) {
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer t;
  t.setTimerType(Qt::PreciseTimer);
  QObject::connect(&t, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  t.start(10);
  clock.start();
  QTimer::singleShot(20, work);
  while (!done() || clock.elapsed() < 40) QApplication::processEvents(QEventLoop::AllEvents, 5);
  longest = std::max(longest, clock.elapsed() - last);
  return static_cast<double>(longest);
}

int PictureRun(int argc, char** argv, int w, int h) {
  QApplication app(argc, argv);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lark-fleet-picture-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "Images");
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = qRgb((x / 50) % 2 ? 200 : 40, (y / 50) % 2 ? 180 : 60, 120);
  }
  const std::string file = (dir / "Images" / "big.png").string();
  if (!img.save(QString::fromStdString(file), "PNG")) return 1;
  img = QImage();
  FakeClock fake;
  ConsoleContext ctx(dir.string(), fake, WorkArea{0, 0, 1600, 1000});
  MapView view(ctx);
  view.resize(800, 600);
  view.wait = nullptr;
  ctx.tree.root().setPicture("big.png");
  const auto start = Steady::now();
  double loadedMs = -1;
  const double mapGap = LongestGap([&] { view.loadGroupPicture(ctx.tree.root()); },
                                   [&] {
                                     if (view.hasPicture() && loadedMs < 0) loadedMs = Ms(Steady::now() - start);
                                     return view.hasPicture();
                                   });
  QImage sync;
  const double syncGap = LongestGap([&] { sync = ReadPictureFile(file); }, [&] { return !sync.isNull(); });
  std::printf("%6d x %-6d %12lld %14.1f %14.1f %16.1f\n", w, h,
              static_cast<long long>(std::filesystem::file_size(file) / 1024), loadedMs, mapGap, syncGap);
  std::filesystem::remove_all(dir);
  return view.hasPicture() && !sync.isNull() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int devices = 0, seconds = 20, pw = 0, ph = 0;
  std::string console, server = "127.0.0.2";
  for (int i = 1; i < argc; ++i) {
    const auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (!std::strcmp(argv[i], "--devices")) devices = std::atoi(next());
    else if (!std::strcmp(argv[i], "--console")) console = next();
    else if (!std::strcmp(argv[i], "--server")) server = next();
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(next());
    else if (!std::strcmp(argv[i], "--picture")) {
      pw = std::atoi(next());
      ph = std::atoi(next());
    } else if (!std::strcmp(argv[i], "--header")) {
      std::printf("%8s %14s %14s %12s %10s %10s %10s %8s %8s\n", "devices", "full list ms", "full list cpu",
                  "cpu us/dev", "tick p50", "tick p99", "tick max", "popups", "resets");
      return 0;
    } else if (!std::strcmp(argv[i], "--picture-header")) {
      std::printf("%15s %12s %14s %14s %16s\n", "picture", "file KiB", "drawn after ms", "map gap ms",
                  "on-thread gap ms");
      return 0;
    }
  }
  if (pw > 0 && ph > 0) return PictureRun(argc, argv, pw, ph);
  if (devices <= 0 || console.empty()) {
    std::fprintf(stderr, "usage: %s --devices N --console DIR [--seconds S] [--server IP] | --picture W H\n", argv[0]);
    return 2;
  }
  return FleetRun(devices, console, server, seconds);
}
