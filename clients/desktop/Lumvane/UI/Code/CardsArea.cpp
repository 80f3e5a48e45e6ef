#include "Lumvane/UI/Code/CardsArea.h"

#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lumvane::app {

namespace {

// The least height the cards keep in a short pane, before the transcript gives way further:
// a card's title, a line of its text and a row of buttons.
int leastHeight() {
    return scaledSize(150, TextScale::shared().factor());
}

}  // namespace

CardsArea::CardsArea(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), column_(new QVBoxLayout(content_)) {
    setObjectName(QStringLiteral("claudeCards"));
    setFrameShape(QFrame::NoFrame);
    // The cards' own controls are the stops; the area is only a viewport on them.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWidgetResizable(true);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setWidget(content_);
    // The pane's card shows through, as it did under the cards alone (setWidget has the content
    // fill itself with the window's colour).
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    content_->installEventFilter(this);
}

int CardsArea::contentHeight() const {
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    if (column_->hasHeightForWidth()) return column_->totalHeightForWidth(width);
    return column_->totalSizeHint().height();
}

QSize CardsArea::sizeHint() const {
    return {column_->totalSizeHint().width(), contentHeight()};
}

QSize CardsArea::minimumSizeHint() const {
    const int least = std::min(contentHeight(), leastHeight());
    return {column_->totalMinimumSize().width(), least};
}

void CardsArea::placeNow() {
    if (!isVisible()) return;
    column_->activate();
    updateGeometry();
    // The pane places the area at its new height, out to the window...
    for (QWidget* level = parentWidget(); level; level = level->parentWidget()) {
        if (QLayout* layout = level->layout()) layout->activate();
        if (level->isWindow()) break;
    }
    // ...then the area fits the cards to it, as it would once the event loop runs.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    column_->activate();
}

bool CardsArea::eventFilter(QObject* watched, QEvent* event) {
    // A card came, went or changed its height: the pane places the area again.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void CardsArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Another width, another height for the wrapped texts.
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

}  // namespace lumvane::app
