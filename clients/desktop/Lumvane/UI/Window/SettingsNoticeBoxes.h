// Says the settings file's troubles on a window: one message box at a time, each notice once.
#pragma once

#include "Lumvane/SettingsNotices.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace lumvane::app {

class SettingsNoticeBoxes : public QObject {
    Q_OBJECT

  public:
    // Takes the notices of `notices` while `window` is shown; several windows may each have
    // one, and each notice goes to whichever takes it first.
    SettingsNoticeBoxes(QWidget* window, SettingsNotices& notices);

    // The box shown now; none when closed.
    QMessageBox* shown() const { return box_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();

    QWidget* window_;
    SettingsNotices& notices_;
    QList<SettingsNotice> waiting_;
    QPointer<QMessageBox> box_;
};

}  // namespace lumvane::app
