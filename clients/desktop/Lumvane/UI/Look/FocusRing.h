// The keyboard focus ring: one frame that follows the focused control of a window (and of the
// sheets it opens) and draws a ring in the palette's focus colour, so flat and painted controls
// show where the focus is as plainly as the platform's own buttons.
#pragma once

#include <QFocusFrame>
#include <QObject>
#include <QPointer>

namespace lumvane::app {

class FocusRing : public QFocusFrame {
    Q_OBJECT

  public:
    explicit FocusRing(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Moves one ring to each newly focused control of `window` or of a window it owns; text fields,
// which show their own focus, get none.
class FocusRingTracker : public QObject {
    Q_OBJECT

  public:
    explicit FocusRingTracker(QWidget* window);

    // The control the ring is drawn around, or null.
    QWidget* ringed() const;

  private:
    void follow(QWidget* focused);

    QWidget* window_;
    QPointer<FocusRing> ring_;
};

}  // namespace lumvane::app
