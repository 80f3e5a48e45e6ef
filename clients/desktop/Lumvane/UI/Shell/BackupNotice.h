// The strip along the window's bottom edge that says where a discard left its copy of the files,
// with a way to show that folder in the file manager. It stays until closed, until the next
// discard names another copy, or until another repository is opened.
#pragma once

#include "Lumvane/UI/Shell/PlatformServices.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace lumvane::app {

class AppModel;

class BackupNotice : public QFrame {
    Q_OBJECT

  public:
    BackupNotice(AppModel& model, PlatformServices services, QWidget* parent = nullptr);

    // The copy shown; empty while the notice is hidden.
    const QString& backupPath() const { return path_; }
    QLabel* textLabel() const { return text_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* closeButton() const { return close_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showBackup(const QString& path);
    void dismiss();

    PlatformServices services_;
    QString path_;
    QLabel* text_;
    QPushButton* reveal_;
    QPushButton* close_;
};

}  // namespace lumvane::app
