// The strip along the window's bottom edge that shows the running long operation: a spinner or
// a bar, the title, the translated Git stage with its percentage, and "Cancelar". Any other
// action that is still running after a moment shows it too, with a spinner and "Trabajando…".
#pragma once

#include <QFrame>
#include <QTimer>

#include <chrono>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QProgressBar;
class QPushButton;

namespace lumvane::app {

class AppModel;
class Spinner;

// The light veil the banners at the window's foot are drawn on, in place of the
// platform's blurred material, with a hairline above it.
void paintBannerVeil(QWidget* banner);

class ProgressBanner : public QFrame {
    Q_OBJECT

  public:
    explicit ProgressBanner(AppModel& model, QWidget* parent = nullptr);

    Spinner* spinner() const { return spinner_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* stageLabel() const { return stage_; }
    QPushButton* cancelButton() const { return cancel_; }

    // How long an action runs without a banner of its own before the busy one shows.
    static constexpr std::chrono::milliseconds kBusyDelay{200};

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void update();
    // Moves in from the bottom edge with a fade, or out the same way and then hides.
    void transition(bool entering);

    AppModel& model_;
    Spinner* spinner_;
    QProgressBar* bar_;
    QLabel* title_;
    QLabel* stage_;
    QPushButton* cancel_;
    QGraphicsOpacityEffect* fade_;
    QParallelAnimationGroup* moving_;
    bool shown_ = false;  // where the banner is going
    // An action has been running past the delay without a banner of its own.
    bool busy_ = false;
    QTimer busyDelay_;
};

}  // namespace lumvane::app
