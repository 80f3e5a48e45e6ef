#include "Lumvane/UI/Window/SettingsNoticeBoxes.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace lumvane::app {

SettingsNoticeBoxes::SettingsNoticeBoxes(QWidget* window, SettingsNotices& notices)
    : QObject(window), window_(window), notices_(notices) {
    window_->installEventFilter(this);
    connect(&notices_, &SettingsNotices::posted, this, &SettingsNoticeBoxes::follow);
}

bool SettingsNoticeBoxes::eventFilter(QObject* watched, QEvent* event) {
    // Notices kept from before the window showed are said once it is on screen.
    if (watched == window_ && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &SettingsNoticeBoxes::follow);
    return QObject::eventFilter(watched, event);
}

void SettingsNoticeBoxes::follow() {
    if (box_ || !window_->isVisible()) return;
    waiting_ += notices_.take();
    if (waiting_.isEmpty()) return;
    const SettingsNotice notice = waiting_.takeFirst();

    box_ = new QMessageBox(window_);
    box_->setObjectName(QStringLiteral("settingsNotice"));
    box_->setAttribute(Qt::WA_DeleteOnClose);
    box_->setWindowModality(Qt::WindowModal);
    box_->setIcon(QMessageBox::Warning);
    // The text names a path of the user's, shown as written.
    box_->setTextFormat(Qt::PlainText);
    box_->setWindowTitle(notice.title);
    box_->setText(notice.title);
    box_->setInformativeText(notice.text);
    if (auto* detail = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        detail->setTextFormat(Qt::PlainText);
    QAbstractButton* ok = box_->addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    box_->setDefaultButton(qobject_cast<QPushButton*>(ok));
    box_->setEscapeButton(ok);
    // The next one follows once this one is closed.
    connect(box_, &QDialog::finished, this,
            [this] { QTimer::singleShot(0, this, &SettingsNoticeBoxes::follow); });
    box_->open();
}

}  // namespace lumvane::app
