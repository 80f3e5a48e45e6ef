// The start screen before any repository is remembered: the welcome card, which lights up
// while a folder is dragged over the screen, and three steps that explain the app.
#pragma once

#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <QVariantAnimation>
#include <QWidget>

namespace lumvane::app {

// The app's symbol in the blue-to-violet gradient, `size` before text scaling.
class AppLogo : public QWidget {
    Q_OBJECT

  public:
    explicit AppLogo(int size, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The welcome card's surface: a faint blue fill and a dashed blue border that brighten while
// a drag is over the screen.
class DropCard : public QWidget {
    Q_OBJECT

  public:
    explicit DropCard(QWidget* parent = nullptr);
    void setTargeted(bool targeted);
    // 0 at rest, 1 lit up; animated between.
    double highlight() const { return highlight_; }
    double fillOpacity() const { return 0.04 + (0.12 - 0.04) * highlight_; }
    double borderOpacity() const { return 0.35 + (0.9 - 0.35) * highlight_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double highlight_ = 0;
    QVariantAnimation animation_;
};

class FirstLaunchView : public QWidget {
    Q_OBJECT

  public:
    FirstLaunchView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    void setDropTargeted(bool targeted) { card_->setTargeted(targeted); }
    DropCard* card() const { return card_; }

  private:
    QWidget* step(int number, const QString& title, const QString& subtitle);

    DropCard* card_;
};

}  // namespace lumvane::app
