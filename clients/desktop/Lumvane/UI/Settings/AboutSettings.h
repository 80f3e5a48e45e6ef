// The "Acerca de" pane: the app's icon, name and tagline, its version, the engine's version
// with its protocol level, and who made it.
#pragma once

#include <QWidget>

class QLabel;

namespace lumvane::app {

class AppModel;
class LabelledRow;

class AboutSettings : public QWidget {
    Q_OBJECT

  public:
    explicit AboutSettings(AppModel& model, QWidget* parent = nullptr);

    QLabel* icon() const { return icon_; }
    LabelledRow* versionRow() const { return version_; }
    LabelledRow* engineRow() const { return engine_; }
    LabelledRow* authorRow() const { return author_; }

  private:
    void showEngine();

    AppModel& model_;
    QLabel* icon_;
    LabelledRow* version_;
    LabelledRow* engine_;
    LabelledRow* author_;
};

}  // namespace lumvane::app
