/*
 * Shows the service's event log for one source and a date range, fetched either as database result
 * pages or as a downloaded copy of Event.log. Init fills the source combo, sets both dates to
 * today and queries. Query stores the choice in choice_ and starts a chain through SendFirst. Each
 * reply comes back through the branches that RegisterEventLogDialog registers and sends the next
 * link through SendNext until the chain completes. Fill then parses the collected text into rows_,
 * which feed both the list and SaveAs.
 */
#include "console/dialogs/logs/event_log_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "console/dialogs/console_dialogs.h"
#include "console/dialogs/dialog_controls.h"
#include "console/link/service_link.h"
#include "console/lists/report_list.h"
#include "console/shell/console_context.h"
#include "console/shell/dialog_texts.h"
#include "linkserver/link_frame.h"
#include "platform/paths.h"

namespace lark {

namespace {

// One time-out for every link of a chain; each page or piece is sent with it through SendNext.
constexpr uint32_t kRequestTimeoutMs = 10000;
// Node IDs are non-negative, so these two negative values mark the non-device choices; Query
// treats any data >= 0 as a device.
constexpr int kSourceOperations = -2, kSourceAll = -1;  // item data of 1180 besides node IDs
// Posted when the dialog opens: 32 when a preselected device was found in the combo, 31 when it
// fell back to "All".
constexpr uint16_t kLogOpenedAll = 31, kLogOpenedDevice = 32;

// Images of the levels: 14 x 14 squares of the level colours, grey for unknown.
std::vector<QPixmap> LevelImages(const std::array<uint32_t, 3>& colours) {
  std::vector<QPixmap> out;
  // Four images: indices 0 to 2 take the three level colours, index 3 is grey. A colour is read
  // with red in the low byte, so 0x0000FF paints pure red.
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = i < 3 ? colours[static_cast<size_t>(i)] : 0x808080;
    QPixmap p(14, 14);
    // The transparent fill leaves a one-pixel clear border around the 12 x 12 square.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.fillRect(1, 1, 12, 12, QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff));
    out.push_back(p);
  }
  return out;
}

void AddDevices(const DeviceNode& node, QComboBox* combo) {
  // Depth first over the whole tree: groups get no item of their own, but their children are still
  // visited, so devices inside groups are listed too, labelled "title (id)" with the id as item
  // data.
  for (const auto& child : node.children()) {
    if (!child->isGroup()) {
      combo->addItem(
          QString::fromStdString(child->title() + " (" + std::to_string(child->id()) + ")"),
          static_cast<int>(child->id()));
    }
    AddDevices(*child, combo);
  }
}

template <class W>
W* Make(QWidget* parent, int id, const char* name) {
  auto* w = new W(parent);
  SetControlId(w, id);
  w->setAccessibleName(QString::fromUtf8(name));
  return w;
}

SqlDate DateOf(const QDate& d) { return {d.year(), d.month(), d.day()}; }

}  // namespace

// download_ works in the install folder's Monitor directory, where the copy and its .part file
// live.
EventLogDialog::EventLogDialog(ConsoleDialogs& env, int32_t preselect, QWidget* owner)
    : DialogBase(env, kEventLogResource, kEventLogDialogId, owner),
      preselect_(preselect),
      download_(JoinPath(env.ctx.installDir(), "Monitor")) {
  auto* grid = new QGridLayout(this);
  auto* sourceLabel = Make<QLabel>(this, 1600, "Source:");
  sourceLabel->setText("Source:");
  source_ = Make<QComboBox>(this, 1180, "Source");
  sourceLabel->setBuddy(source_);
  auto* fromLabel = Make<QLabel>(this, 1243, "Date from");
  fromLabel->setText("Date from");
  from_ = Make<QDateEdit>(this, 1125, "Date from");
  fromLabel->setBuddy(from_);
  auto* toLabel = Make<QLabel>(this, 1244, "to");
  toLabel->setText("to");
  to_ = Make<QDateEdit>(this, 1126, "to");
  toLabel->setBuddy(to_);
  for (QDateEdit* e : {from_, to_}) {
    e->setCalendarPopup(true);
    e->setDisplayFormat("yyyy-MM-dd");
  }
  auto* query = Make<QPushButton>(this, 1127, "Query");
  query->setText("&Query");
  auto* save = Make<QPushButton>(this, 1015, "Save As");
  save->setText("&Save As...");
  list_ = new ReportListView(this);
  SetControlId(list_, 1129);
  list_->setAccessibleName("Event Log");
  grid->addWidget(sourceLabel, 0, 0);
  grid->addWidget(source_, 0, 1);
  grid->addWidget(fromLabel, 0, 2);
  grid->addWidget(from_, 0, 3);
  grid->addWidget(toLabel, 0, 4);
  grid->addWidget(to_, 0, 5);
  grid->addWidget(query, 0, 6);
  grid->addWidget(save, 0, 7);
  // Closable without a title bar too; a download or query is given up.
  QPushButton* close = MakeButton(this, 2, "Close");
  grid->addWidget(close, 0, 8);
  grid->addWidget(list_, 1, 0, 1, 9);
  resize(900, 500);
  connect(query, &QPushButton::clicked, this, [this] { Query(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveAs(); });
  // Routing through reject makes this button behave like Esc and the close box.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Returns an empty string when the user cancels or no file is selected, which SaveAs treats as
  // nothing to save.
  chooseExportFile = [this] {
    QFileDialog d(this, "Save As", {}, "Excel File(*.XLS)");
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix("XLS");
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
               ? d.selectedFiles().front().toStdString()
               : std::string();
  };
}

void EventLogDialog::Init() {
  ConsoleContext& ctx = env().ctx;
  // The images are set from the service's level colours before any row is inserted.
  list_->listModel()->setImages(LevelImages(ctx.settings.service.levelColors));
  // "Operation Record" is offered only while accounts are in use.
  if (ctx.settings.accountsInUse) source_->addItem("Operation Record", kSourceOperations);
  source_->addItem("All", kSourceAll);
  AddDevices(ctx.tree.root(), source_);
  // A preselect of -1, or a device with no matching item (for example ID 7 when no item carries
  // 7), gives at = -1 and falls back to "All".
  const int at = preselect_ >= 0 ? source_->findData(static_cast<int>(preselect_)) : -1;
  source_->setCurrentIndex(at >= 0 ? at : source_->findData(kSourceAll));
  PostLog(0, at >= 0 ? kLogOpenedDevice : kLogOpenedAll, "");
  // Both dates start at the console clock's today, so the first query covers a single day.
  const WallTime now = ctx.clock().now();
  const QDate today(now.year, now.month, now.day);
  from_->setDate(today);
  to_->setDate(today);
  Query();
}

void EventLogDialog::Query() {
  // Clearing first means a query that fails leaves an empty list, and SaveAs then exports no rows.
  list_->listModel()->clearAll();
  rows_.clear();
  // With no selection, nothing is sent and queried_ stays as it was.
  if (source_->currentIndex() < 0) return;
  const int data = source_->currentData().toInt();
  choice_.source = data == kSourceOperations ? EventLogSource::kOperations
                   : data == kSourceAll      ? EventLogSource::kAll
                                             : EventLogSource::kDevice;
  // Only device choices carry a node ID; the two negative markers become -1.
  choice_.device = data >= 0 ? data : -1;
  choice_.from = DateOf(from_->date());
  choice_.to = DateOf(to_->date());
  // queried_ is set before any reply, so Save As is possible even while rows_ is still empty.
  queried_ = true;
  if (choice_.source == EventLogSource::kOperations) {
    // The two layouts differ only in the first column: the account for operations, the device
    // title otherwise.
    InsertListColumns(list_, "150\t100\t100\t90\t400",
                      "Account\tDate\tTime\tLevel\tEvent Description", 0);
  } else {
    InsertListColumns(list_, "100\t100\t100\t90\t400",
                      "Title\tDate\tTime\tLevel\tEvent Description", 0);
  }
  SendFirst();
}

void EventLogDialog::SendFirst() {
  // Clears any text left from an earlier chain so pages of two queries never mix.
  pages_.Reset();
  // The database route is chosen for operations or whenever accounts are in use. Fill repeats this
  // same test to pick its parser, so the two tests must stay the same.
  if (choice_.source == EventLogSource::kOperations || env().ctx.settings.accountsInUse) {
    const std::string text = EventLogQueryText(choice_);
    std::vector<uint8_t> payload(text.begin(), text.end());
    // The query text is sent NUL-terminated.
    payload.push_back(0);
    // Sub 2 asks for the operation record, sub 4 for device events from the database.
    const uint8_t sub = choice_.source == EventLogSource::kOperations ? 2 : 4;
    return SendNext(kLinkCmdEventLog, sub, payload);
  }
  // Without accounts, the file route is used: the download starts at offset 0 for the map's
  // Event.log, bounded by the service's maximum number of event log lines.
  SendNext(kLinkCmdEventLog, 5,
           download_.Start(env().link.session().currentMapBase,
                           EventLogDownloadBound(env().ctx.settings.service.maxEventLog)));
}

void EventLogDialog::SendNext(uint8_t command, uint8_t sub, CBytes payload) {
  // MSG2 when the request was queued, MSG1 when it was refused; after a refusal the chain stops,
  // with no retry.
  ShowMessage(Send(command, sub, kRequestTimeoutMs, payload) ? "MSG2" : "MSG1");
}

void EventLogDialog::OnEventLogReply(const ReplyView& reply) {
  // The sub byte sits at frame[6]; a frame too short to hold it reads as 0, which reaches the
  // failure below.
  const uint8_t sub = reply.frame.size() > 6 ? reply.frame[6] : 0;
  if (!reply.success) return Failed();
  // Only the first database reply arrives here; later pages come as user-database replies to
  // OnPageReply.
  if (sub == 2 || sub == 4) {
    switch (pages_.First(reply.frame)) {
      case ResultPages::Step::kBad:
        return Failed();
      case ResultPages::Step::kAskNext:
        return SendNext(kLinkCmdUserDatabase, 12, pages_.nextRequest());
      case ResultPages::Step::kComplete:
        ShowMessage("MSG3");
        return Fill();
    }
  }
  // Every database case above returns, so past this point only a download reply (sub 5) continues.
  if (sub != 5) return Failed();
  switch (download_.OnReply(reply.frame)) {
    case EventLogDownload::Step::kFailed:
      return Failed();
    case EventLogDownload::Step::kAskNext:
      return SendNext(kLinkCmdEventLog, 5, download_.nextRequest());
    case EventLogDownload::Step::kComplete:
      ShowMessage("MSG3");
      return Fill();
  }
}

// Handles database pages after the first one; it takes the same three steps as the first reply,
// but through pages_.Next.
void EventLogDialog::OnPageReply(const ReplyView& reply) {
  if (!reply.success) return Failed();
  switch (pages_.Next(reply.frame)) {
    case ResultPages::Step::kBad:
      return Failed();
    case ResultPages::Step::kAskNext:
      return SendNext(kLinkCmdUserDatabase, 12, pages_.nextRequest());
    case ResultPages::Step::kComplete:
      ShowMessage("MSG3");
      return Fill();
  }
}

void EventLogDialog::Fill() {
  const DeviceTree& tree = env().ctx.tree;
  // Resolves node IDs in the rows to titles, with nullopt for an ID no longer in the tree.
  const NodeTitleFn titles = [&tree](int32_t id) -> std::optional<std::string> {
    const DeviceNode* node = Tree_FindNodeById(tree, id);
    if (!node) return std::nullopt;
    return node->title();
  };
  const bool database =
      choice_.source == EventLogSource::kOperations || env().ctx.settings.accountsInUse;
  size_t beyond = 0;
  if (database) {
    rows_ = EventLogDatabaseRows(pages_.text(), choice_.source == EventLogSource::kOperations,
                                 titles, &beyond);
  } else {
    // A copy that cannot be read is parsed as empty text.
    rows_ = EventLogFileRows(ReadFile(download_.path()).value_or(""), choice_, titles, &beyond);
  }
  // The page text is dropped after parsing; rows_ keeps what SaveAs exports.
  pages_.Reset();  // the rows keep what the list shows
  // beyond comes from the parser and counts the rows it left out.
  CountRowsNotShown(beyond);
  ReportListModel* model = list_->listModel();
  model->clear();
  for (const EventLogRow& row : rows_) {
    const int r = model->insertRow(model->rowCount(), row.image, nullptr);
    for (int c = 0; c < kEventLogColumns; ++c)
      model->setCell(r, c, row.cells[static_cast<size_t>(c)]);
  }
}

void EventLogDialog::SaveAs() {
  // Nothing can be saved before the first query or without a selected source.
  if (!queried_ || source_->currentIndex() < 0) return;
  const std::string path = chooseExportFile ? chooseExportFile() : std::string();
  if (path.empty()) return;
  // rows_ is exported as it stands; MSG4 in the caption reports a failed write.
  if (!WriteFileAtomic(path, EventLogExportText(choice_, rows_))) ShowMessage("MSG4");
}

void RegisterEventLogDialog(ConsoleDialogs& env) {
  // Selected Event Log starts with the map's selected device; a group
  // selected starts with "All".
  env.ctx.dialogs.Register(kEventLogResource, [&env](QWidget* owner, intptr_t) {
    ConsoleContext& ctx = env.ctx;
    // The map's selected node is used only when eventLogMode is 1 and the hook is set; otherwise
    // the dialog opens on "All".
    DeviceNode* n = ctx.commands.eventLogMode == 1 && ctx.points.mapSelectedNode
                        ? ctx.points.mapSelectedNode()
                        : nullptr;
    EventLogDialog d(env, n && !n->isGroup() ? n->id() : -1, owner);
    return d.Run();
  });
  // Handlers receive any dialog registered under kEventLogDialogId; the cast lets them act only on
  // an EventLogDialog.
  auto as = [](DialogBase& d) { return dynamic_cast<EventLogDialog*>(&d); };
  env.branches.Register(kLinkCmdEventLog, kEventLogDialogId,
                        [as](DialogBase& d, const ReplyView& r) {
                          if (EventLogDialog* e = as(d)) e->OnEventLogReply(r);
                        });
  // Page replies come under the user-database command but are matched by this dialog's number,
  // which sends them to OnPageReply.
  env.branches.Register(kLinkCmdUserDatabase, kEventLogDialogId,
                        [as](DialogBase& d, const ReplyView& r) {
                          if (EventLogDialog* e = as(d)) e->OnPageReply(r);
                        });
}

}  // namespace lark
