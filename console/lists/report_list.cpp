/*
 * Holds a read-only table for the console's lists and shows it in a table view that selects whole
 * rows. ReportListModel keeps the column titles, one header image index per column, and rows whose
 * cells vector always has one string per column; every column or row change goes through its
 * begin/end notifications and keeps that shape. ReportListView installs a header that paints a
 * column's image beside its title and turns a right-button release into an onRightRelease call.
 * The free helpers split tab-separated text into fields and write them cell by cell, cutting texts
 * to kListWriteMax on write and kListReadMax on read.
 */
#include "console/lists/report_list.h"

#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "console/lists/device_cells.h"

namespace lark {

// ---- model ----

int ReportListModel::rowCount(const QModelIndex& parent) const {
  // Only the root has children, so any valid parent gets zero rows, as a flat table model needs.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

// This is the bounds check behind data, setCell and GetListItemText; rowCount and columnCount use
// the default root parent here.
bool ReportListModel::validCell(int r, int c) const {
  return r >= 0 && r < rowCount() && c >= 0 && c < columnCount();
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!validCell(index.row(), index.column())) return {};
  const ReportRow& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole)
    return QString::fromStdString(row.cells[static_cast<size_t>(index.column())]);
  // Only the first column shows a row's image, and an image index of -1 or one past images_ yields
  // no icon.
  if (role == Qt::DecorationRole && index.column() == 0 && row.image >= 0 &&
      static_cast<size_t>(row.image) < images_.size())
    return QIcon(images_[static_cast<size_t>(row.image)]);
  return {};
}

QVariant ReportListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(titles_[static_cast<size_t>(section)]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};  // the header's image is painted at the right of the title by the view
}

QPixmap ReportListModel::image(int index) const {
  return index >= 0 && static_cast<size_t>(index) < images_.size()
             ? images_[static_cast<size_t>(index)]
             : QPixmap();
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // never editable
}

void ReportListModel::insertColumn(int at, const std::string& title) {
  // An index past the end appends and a negative one prepends, so at stays within the range
  // beginInsertColumns accepts.
  at = std::clamp(at, 0, columnCount());
  beginInsertColumns({}, at, at);
  titles_.insert(titles_.begin() + at, CutText(title, kListWriteMax));
  headerImages_.insert(headerImages_.begin() + at, -1);
  // Every row gets an empty cell at the same place, which keeps each row's cell count equal to the
  // title count.
  for (ReportRow& r : rows_) r.cells.insert(r.cells.begin() + at, std::string());
  endInsertColumns();
}

void ReportListModel::setColumnTitle(int column, const std::string& title) {
  // An unchanged title emits nothing, so repeated calls cost no header repaint.
  if (column < 0 || column >= columnCount() || titles_[static_cast<size_t>(column)] == title)
    return;
  titles_[static_cast<size_t>(column)] = title;
  Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

const std::string& ReportListModel::columnTitle(int column) const {
  static const std::string none;
  return column >= 0 && column < columnCount() ? titles_[static_cast<size_t>(column)] : none;
}

void ReportListModel::setHeaderImage(int column, int image) {
  // Works like titles: no signal when nothing changes. Setting -1 clears the image, because
  // image(-1) is a null pixmap and the header then draws nothing.
  if (column < 0 || column >= columnCount() || headerImages_[static_cast<size_t>(column)] == image)
    return;
  headerImages_[static_cast<size_t>(column)] = image;
  Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

int ReportListModel::headerImage(int column) const {
  return column >= 0 && column < columnCount() ? headerImages_[static_cast<size_t>(column)] : -1;
}

void ReportListModel::clear() {
  // An already empty model sends no reset, so views and their selection are left alone.
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// Unlike clear, this also drops titles and header images, and it sends the reset even when the
// model held nothing.
void ReportListModel::clearAll() {
  beginResetModel();
  rows_.clear();
  titles_.clear();
  headerImages_.clear();
  endResetModel();
}

int ReportListModel::insertRow(int at, int image, DeviceNode* node) {
  at = std::clamp(at, 0, rowCount());
  beginInsertRows({}, at, at);
  // A new row starts with one empty cell per current column; its texts come later through setCell.
  rows_.insert(rows_.begin() + at,
               ReportRow{std::vector<std::string>(titles_.size()), image, node});
  endInsertRows();
  return at;
}

bool ReportListModel::setCell(int r, int c, std::string text) {
  if (!validCell(r, c)) return false;
  std::string& cell = rows_[static_cast<size_t>(r)].cells[static_cast<size_t>(c)];
  // Writes that change nothing send no dataChanged, so refreshing the same values repaints
  // nothing.
  if (cell != text) {
    cell = std::move(text);
    const QModelIndex i = index(r, c);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
  }
  return true;
}

bool ReportListModel::setImage(int r, int image) {
  if (r < 0 || r >= rowCount()) return false;
  int& cur = rows_[static_cast<size_t>(r)].image;
  if (cur != image) {
    cur = image;
    const QModelIndex i = index(r, 0);
    Q_EMIT dataChanged(i, i, {Qt::DecorationRole});
  }
  return true;
}

// order[i] names the old row that moves to place i, and each old index must appear once; a size
// mismatch leaves the rows unchanged. For order {2,0,1}, old row 2 becomes row 0 and newRow
// becomes {1,2,0}.
void ReportListModel::reorder(const std::vector<int>& order) {
  if (order.size() != rows_.size()) return;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRow(order.size());
  std::vector<ReportRow> sorted;
  sorted.reserve(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  // Persistent indexes, such as the view's selection, move with their rows, so the selected row
  // stays selected after the reorder.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from)
    to.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(from, to);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- view ----

namespace {

// A header that shows a column's image just right of its title.
class ReportListHeader final : public QHeaderView {
 public:
  ReportListHeader(ReportListModel* model, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), model_(model) {}

 protected:
  // The base section is painted between save and restore, so the pixmap is drawn with the painter
  // state it had on entry.
  void paintSection(QPainter* painter, const QRect& rect, int section) const override {
    painter->save();
    QHeaderView::paintSection(painter, rect, section);
    painter->restore();
    const QPixmap mark = model_->image(model_->headerImage(section));
    if (mark.isNull()) return;
    const int text =
        fontMetrics().horizontalAdvance(QString::fromStdString(model_->columnTitle(section)));
    // The image sits 4 pixels after the title, with 8 pixels allowed for the title's left padding.
    // It never goes closer than 2 pixels to the right edge, nor starts before 2 pixels from the
    // left. With left 0, right 100, a 50 pixel title and a 14 pixel image, x is min(62, 84), so
    // 62.
    const int x = std::min(rect.left() + 8 + text + 4, rect.right() - mark.width() - 2);
    painter->drawPixmap(std::max(rect.left() + 2, x),
                        rect.top() + (rect.height() - mark.height()) / 2, mark);
  }

 private:
  ReportListModel* model_;
};

}  // namespace

ReportListView::ReportListView(QWidget* parent)
    : QTableView(parent), model_(new ReportListModel(this)) {
  // The header is given the model itself, because it reads titles and header images from it when
  // painting.
  setHorizontalHeader(new ReportListHeader(model_, this));
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setIconSize(QSize(14, 14));
  setSortingEnabled(false);  // the lists order their own rows
  verticalHeader()->hide();
  // Rows are only 3 pixels taller than the font, and the vertical header that would show row
  // numbers is hidden.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 3);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Inactive, QPalette::Highlight,
               pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
               pal.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(pal);  // the selection stays shown without focus
}

void ReportListView::mousePressEvent(QMouseEvent* e) {
  // A right press is consumed before QTableView sees it, so it moves neither the current row nor
  // the selection.
  if (e->button() == Qt::RightButton) {
    e->accept();  // the menu acts on the selection as it stands
    return;
  }
  QTableView::mousePressEvent(e);
}

void ReportListView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    e->accept();
    // The menu callback is optional and receives the screen position of the release.
    if (onRightRelease) onRightRelease(e->globalPosition().toPoint());
    return;
  }
  QTableView::mouseReleaseEvent(e);
}

// ---- helpers ----

namespace {

// Splits at single tabs; the last field runs to the end.
std::vector<std::string> Fields(const std::string& text) {
  // An empty string, or one without tabs, gives a single field, so the result is never empty;
  // "a\t\tb" gives three fields, the middle one empty.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find('\t', start);
    if (tab == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
}

bool SetFields(ReportListView* list, const std::vector<std::string>& fields, int row) {
  // Each field's write replaces ok, so the result is that of the last field; a row out of range
  // makes every write fail.
  bool ok = false;
  for (size_t k = 0; k < fields.size(); ++k)
    ok = SetListItemText(list, row, static_cast<int>(k), fields[k]);
  return ok;
}

}  // namespace

void InsertListColumns(ReportListView* list, const std::string& widths, const std::string& titles,
                       int first) {
  if (list == nullptr) return;
  // Widths and titles are paired by position, and the extra entries of the longer list are
  // dropped. "80\t120" with "Name\tAddress" and first 2 makes columns 2 and 3, 80 and 120 pixels
  // wide.
  const std::vector<std::string> w = Fields(widths), t = Fields(titles);
  const size_t pairs = std::min(w.size(), t.size());
  for (size_t k = 0; k < pairs; ++k) {
    const int column = first + static_cast<int>(k);
    list->listModel()->insertColumn(column, t[k]);
    // atoi gives 0 for a width that is not a number, which makes that column zero wide.
    list->setColumnWidth(column, std::atoi(w[k].c_str()));
  }
}

bool InsertListRow(ReportListView* list, const std::string& text, int row, int image) {
  if (list == nullptr) return false;
  // Any negative image becomes -1, the model's no-image value. The fields are written at the row
  // index insertRow returns after clamping.
  const int at = list->listModel()->insertRow(row, image < 0 ? -1 : image, nullptr);
  return SetFields(list, Fields(text), at);
}

bool SetListRow(ReportListView* list, const std::string& text, int row) {
  if (list == nullptr) return false;
  // Only the first fields.size() columns are written; cells past them keep their texts.
  return SetFields(list, Fields(text), row);
}

bool GetListItemText(const ReportListView* list, int row, int column, std::string* out) {
  if (list == nullptr || !list->listModel()->validCell(row, column)) return false;
  *out = CutText(list->listModel()->row(row).cells[static_cast<size_t>(column)], kListReadMax);
  return true;
}

bool SetListItemText(ReportListView* list, int row, int column, const std::string& text) {
  if (list == nullptr) return false;
  return list->listModel()->setCell(row, column, CutText(text, kListWriteMax));
}

int GetListItemImage(const ReportListView* list, int row, int /*column*/) {
  // An out-of-range row gives 0, while a row without an image gives -1.
  if (list == nullptr || row < 0 || row >= list->listModel()->rowCount()) return 0;
  return list->listModel()->row(row).image;
}

}  // namespace lark
