// The column under the transcript that holds the subagents strip and the permission and
// question cards. It is as tall as its cards while the pane has room; in a short pane (a small
// window at the largest text) it keeps a share of the height and scrolls, so a card is never
// squeezed and its texts and buttons are never cut.
#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace lumvane::app {

class CardsArea : public QScrollArea {
    Q_OBJECT

  public:
    explicit CardsArea(QWidget* parent = nullptr);

    // Where the strip and the cards go, top to bottom.
    QVBoxLayout* column() const { return column_; }
    // The height the cards take at the area's width.
    int contentHeight() const;
    // Places the area and its cards for what they hold now, before the event loop runs again:
    // a card that has just come is whole at once.
    void placeNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* content_;
    QVBoxLayout* column_;
};

}  // namespace lumvane::app
