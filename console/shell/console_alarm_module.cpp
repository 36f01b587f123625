// The records' headers first: Qt's keywords would take their field `slots`.
#include "console/link/console_alarms.h"
// (keep first)
#include "console/shell/console_alarm_module.h"

#include <memory>

#include "console/link/service_link.h"
#include "console/shell/console_context.h"
#include "platform/screen_saver.h"

namespace lark {

// The alarms are built with the context's tree, settings, tables, clock and install folder, this
// module's player, and four peers: showing a popup line, asking the link for shared-memory mode,
// spawning a child, and reading the GSM port and baud. The peers hold references to `ctx`, `link`
// and this module, so both must outlive it.
ConsoleAlarmModule::ConsoleAlarmModule(ConsoleContext& ctx, ServiceLink& link)
    : alarms_(std::make_unique<ConsoleAlarms>(
          ctx.tree, ctx.settings.service, ctx.monitor.settings().monitorItems, ctx.tables,
          ctx.clock(), ctx.installDir(), &player_,
          ConsoleAlarmPeers{[this, &ctx](const std::string& line) { ShowAlarmPopup(ctx, popup_, line); },
                            [&link] { return link.sharedMemoryMode(); },
                            [&ctx](const std::vector<std::string>& argv) { return ctx.spawn(argv, {}); },
                            [&ctx] {
                              // The settings are read at each call, so a port or baud changed
                              // later reaches the next use.
                              const MonitorSettings& m = ctx.monitor.settings();
                              return std::pair<std::string, uint32_t>(
                                  m.gsmPort, static_cast<uint32_t>(m.gsmBaud));
                            }})) {}

ConsoleAlarmModule::~ConsoleAlarmModule() = default;

// Every call point set here holds a reference to the module's alarms, so the returned module must
// stay alive as long as `ctx.points` may call them.
std::unique_ptr<ConsoleAlarmModule> InstallConsoleAlarms(ConsoleContext& ctx, ServiceLink& link) {
  auto module = std::make_unique<ConsoleAlarmModule>(ctx, link);
  ConsoleAlarms& a = module->alarms();
  ConsoleCallPoints& cp = ctx.points;
  cp.resetSoundCounters = [&a] { a.resetSoundCounters(); };
  cp.clearMailSlots = [&a] { a.clearMailSlots(); };
  cp.initMailLock = [&a] { a.startMail(); };
  cp.decrementSoundCounters = [&a] { a.decrementSoundCounters(); };
  cp.freePendingReportMail = [&a] { a.stopSenders(); };
  cp.alarmChecks = [&a] { a.check(); };
  // The recipients come from the monitor items current at the time of the call, not those at
  // install.
  cp.rebindMonitorRecipients = [&a, &ctx] { a.rebindRecipients(ctx.monitor.settings().monitorItems); };
  // One reset a second: a start that raises many lines forks once a second.
  cp.switchScreenSaverOff = [&ctx, reset = std::make_shared<ScreenSaverReset>()] {
    // The reset object is made once and kept by the call point, so its state carries from one call
    // to the next; its result for the current tick goes to the child watcher.
    ctx.children.watch((*reset)(ctx.clock().tickMs()));
  };
  return module;
}

}  // namespace lark
