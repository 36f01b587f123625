#include "console/shell/dialog_help.h"

#include <QDialog>
#include <QKeyEvent>

#include "console/shell/console_context.h"
#include "platform/paths.h"

namespace lark {

bool DialogHelp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1) return false;
  // A key held down repeats its press: the first opens the manual, the
  // repeats are taken without another viewer.
  if (key->isAutoRepeat()) {
    auto* w = qobject_cast<QWidget*>(watched);
    return w != nullptr && qobject_cast<QDialog*>(w->window()) != nullptr;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || qobject_cast<QDialog*>(widget->window()) == nullptr) return false;
  const std::string manual = JoinPath(ctx_.installDir(), "manual.pdf");
  if (!FileExists(manual)) return false;
  ctx_.spawn({"xdg-open", manual}, {});
  return true;  // one viewer per key press, not one per widget up the chain
}

}  // namespace lark
