#pragma once

#include <QLabel>

namespace lumvane::app {

// A one-line plain text shortened with "…" when it does not fit, so that a long name or subject
// never widens its screen. Where it is shortened at its end, as the history's rows are, the
// whole text shows in a plain tooltip while it is cut. A selectable text is copied whole, and
// shows its selection while it is not cut.
class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // What is drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void followCut();

    Qt::TextElideMode mode_;
    // The last text shortened and what it became, for paints at the same width.
    mutable QString cutFrom_;
    mutable QString cut_;
    mutable int cutWidth_ = -1;
    mutable QFont cutFont_;
    QString tipFor_;
};

// Shortened in the middle, so both the start and the end of a path stay readable; no tooltip
// of its own (the control it sits on has one).
class MiddleElidedLabel : public ElidedLabel {
    Q_OBJECT

  public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr) : ElidedLabel(Qt::ElideMiddle, parent) {}
};

}  // namespace lumvane::app
