/*
 * Shows one choice as a segment strip or as a menu, depending on how much width there is. Both
 * presentations exist from construction over the same options, and arrange() only switches which
 * is visible. A click on a segment and a pick in the menu both end in setSelection(), which brings
 * the two into step before it emits the change. Resizes, font changes and text scale changes lead
 * back to arrange(), which measures again, picks the arrangement and places the children by hand,
 * as there is no QLayout here.
 */
#include "Lumvane/UI/Look/SegmentedPicker.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumvane::app {
namespace {

constexpr int kRowGap = 8;
constexpr int kColumnGap = 4;
constexpr int kSegmentGap = 2;
constexpr int kControlInset = 2;
constexpr int kSegmentPadX = 10;
constexpr int kSegmentPadY = 3;
constexpr int kLargeExtraPadY = 3;
constexpr double kControlRadius = 7;
constexpr double kSegmentRadius = 5;

// The track behind the segments: a faint fill of the text colour.
class SegmentTrack : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The two factors multiply to an opacity of 0.06.
        painter.setBrush(withOpacity(palette().color(QPalette::WindowText), 0.1 * 0.6));
        painter.drawRoundedRect(QRectF(rect()), kControlRadius, kControlRadius);
    }
};

}  // namespace

SegmentButton::SegmentButton(const PickerOption& option, QWidget* parent)
    : QAbstractButton(parent), option_(option) {
    installLookAccessibility();
    setText(option_.label);
    setPlainToolTip(this, option_.help);
    setCursor(Qt::ArrowCursor);
    // Reached with the Tab key; a mouse click selects without moving the keyboard focus here.
    setFocusPolicy(Qt::TabFocus);
    followControlFont(this);
    setAccessibleName(option_.label);
}

// Changes the look only and emits nothing: the picker decides which segment is selected.
void SegmentButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// A label 40 wide in a font 16 high gives 40 + 2 * 10 = 60 by 16 + 2 * 3 = 22; from the large
// control size on, the height is 16 + 2 * 6 = 28.
QSize SegmentButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The large control size makes the segment taller, never its label.
    const int extra = controlSizeOf(this) >= ControlSize::Large ? kLargeExtraPadY : 0;
    return {textWidth(font(), text(), this) + 2 * kSegmentPadX,
            metrics.height() + 2 * (kSegmentPadY + extra)};
}

void SegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is left free at the bottom so that the shadow, the same shape moved down by
    // 0.5, still ends inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -0.5);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.18 * 255)));
        // The shadow goes first: the fill then covers all of it but the sliver below.
        painter.drawRoundedRect(box.translated(0, 0.5), kSegmentRadius, kSegmentRadius);
        // The platform's control colour: white in the light appearance.
        painter.setBrush(appearanceOf(palette()) == Appearance::Dark
                             ? palette().color(QPalette::Button)
                             : QColor(Qt::white));
        painter.drawRoundedRect(box, kSegmentRadius, kSegmentRadius);
    }
    // The active group is named outright, so the label does not change colour when the window
    // loses activation, only when the control is disabled.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void SegmentButton::accessiblePress() {
    // Queued, so the accessibility call returns before the click's handlers run from the event
    // loop. If the segment is destroyed in between, Qt drops the call.
    QMetaObject::invokeMethod(this, &QAbstractButton::click, Qt::QueuedConnection);
}

SegmentedPicker::SegmentedPicker(const QString& title, const QList<PickerOption>& options,
                                 const QVariant& selection, bool showsTitle, QWidget* parent)
    : QWidget(parent),
      title_(title),
      options_(options),
      selection_(selection),
      showsTitle_(showsTitle),
      control_(new SegmentTrack(this)),
      menu_(new MenuPicker(title, options, selection, false, {}, this)) {
    installLookAccessibility();
    control_->setAccessibleName(title_);
    for (const auto& option : options_) {
        auto* segment = new SegmentButton(option, control_);
        // A selection that equals no option's value leaves every segment unfilled.
        segment->setSelected(option.value == selection_);
        // The lambda outlives this loop, so it holds its own copy of the value instead of a
        // reference to the loop's option.
        const QVariant value = option.value;
        connect(segment, &QAbstractButton::clicked, this, [this, value] { setSelection(value); });
        segments_ << segment;
    }
    // setSelection() also writes back to the menu; its early return on an equal value keeps the
    // two from calling each other endlessly.
    connect(menu_, &MenuPicker::selectionChanged, this, &SegmentedPicker::setSelection);
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        updateGeometry();
        arrange();
    });
    // At least as tall as its arrangement needs: a fixed height would hold the segments to a
    // row's height after they moved below the title.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Needs the segments and the menu in place. The width is not yet the one a layout will give,
    // so resizeEvent() does this again later.
    arrange();
    setAccessibleName(title_);
}

// The new value is stored and passed to the segments and the menu before anything is announced or
// emitted, so a listener that reads the picker back finds it consistent. An equal value emits
// nothing.
void SegmentedPicker::setSelection(const QVariant& selection) {
    if (selection == selection_) return;
    selection_ = selection;
    for (auto* segment : segments_) segment->setSelected(segment->option().value == selection_);
    menu_->setSelection(selection_);
    announceValueChange(this);
    emit selectionChanged(selection_);
}

// Zero without a title. Callers still test showsTitle_, because the gap beside or below the title
// has to go too.
QSize SegmentedPicker::titleSize() const {
    if (!showsTitle_) return {0, 0};
    const QFontMetrics metrics(font());
    return {textWidth(font(), title_, this), metrics.height()};
}

QSize SegmentedPicker::segmentsSize() const {
    // The segments share the width, so each needs as much as the widest.
    int widest = 0;
    int tallest = 0;
    for (auto* segment : segments_) {
        widest = std::max(widest, segment->sizeHint().width());
        tallest = std::max(tallest, segment->sizeHint().height());
    }
    // Three segments, the widest 60 and the tallest 22, need 3 * 60 + 2 * 2 + 2 * 2 = 188 by 26.
    // With no options the gap count is held at 0, not -1.
    const auto count = static_cast<int>(segments_.size());
    return {count * widest + std::max(0, count - 1) * kSegmentGap + 2 * kControlInset,
            tallest + 2 * kControlInset};
}

// With a title 80 wide and segments needing 188, a width of 276 (80 + 8 + 188) or more gives Row,
// 188 to 275 gives Column and less gives Menu. Without a title the first two limits are equal, so
// Row turns straight into Menu.
SegmentedPicker::Arrangement SegmentedPicker::arrangementFor(int width) const {
    const QSize title = titleSize();
    const QSize segments = segmentsSize();
    const int rowWidth =
        showsTitle_ ? title.width() + kRowGap + segments.width() : segments.width();
    if (width >= rowWidth) return Arrangement::Row;
    if (width >= std::max(title.width(), segments.width())) return Arrangement::Column;
    return Arrangement::Menu;
}

// Asks for the full row whatever arrangement is current, so a picker that fell back to the menu
// can widen into segments again when there is space.
QSize SegmentedPicker::sizeHint() const {
    const QSize title = titleSize();
    const QSize segments = segmentsSize();
    const int width = showsTitle_ ? title.width() + kRowGap + segments.width() : segments.width();
    return {width, std::max(title.height(), segments.height())};
}

// Measured with the menu, the narrowest arrangement. A minimum taken from the segments would keep
// a layout from ever shrinking the picker far enough to reach the menu.
QSize SegmentedPicker::minimumSizeHint() const {
    const QSize title = titleSize();
    const QSize menu = menu_->sizeHint();
    const int width = showsTitle_ ? title.width() + kRowGap + menu.width() : menu.width();
    return {width, std::max(title.height(), menu.height())};
}

// Answers for the width asked about, not the current one. With a title 16 high and segments 26
// high, Row needs 26 and Column 16 + 4 + 26 = 46.
int SegmentedPicker::heightForWidth(int width) const {
    const QSize title = titleSize();
    const QSize segments = segmentsSize();
    switch (arrangementFor(width)) {
        case Arrangement::Row:
            return std::max(title.height(), segments.height());
        case Arrangement::Column:
            return showsTitle_ ? title.height() + kColumnGap + segments.height()
                               : segments.height();
        case Arrangement::Menu:
            return std::max(title.height(), menu_->sizeHint().height());
    }
    return segments.height();
}

void SegmentedPicker::arrange() {
    arrangement_ = arrangementFor(width());
    const QSize title = titleSize();
    const QSize segments = segmentsSize();
    const int h = height();
    // Cleared first: a null rectangle tells paintEvent() that there is no title to draw.
    titleRect_ = {};
    control_->setVisible(arrangement_ != Arrangement::Menu);
    menu_->setVisible(arrangement_ == Arrangement::Menu);
    QRect controlRect;
    switch (arrangement_) {
        case Arrangement::Row: {
            int x = 0;
            if (showsTitle_) {
                titleRect_ = QRect(0, (h - title.height()) / 2, title.width(), title.height());
                x = title.width() + kRowGap;
            }
            // The strip takes all the width left of the title's share, which can be more than the
            // segments need.
            controlRect = QRect(x, (h - segments.height()) / 2, width() - x, segments.height());
            break;
        }
        case Arrangement::Column: {
            int y = 0;
            if (showsTitle_) {
                titleRect_ = QRect(0, 0, title.width(), title.height());
                y = title.height() + kColumnGap;
            }
            controlRect = QRect(0, y, width(), segments.height());
            break;
        }
        case Arrangement::Menu: {
            int x = 0;
            if (showsTitle_) {
                titleRect_ = QRect(0, (h - title.height()) / 2, title.width(), title.height());
                x = title.width() + kRowGap;
            }
            const QSize menu = menu_->sizeHint();
            // Unlike the strip, the menu keeps its own preferred size and is not stretched.
            menu_->setGeometry(x, (h - menu.height()) / 2, menu.width(), menu.height());
            break;
        }
    }
    if (arrangement_ != Arrangement::Menu) {
        control_->setGeometry(controlRect);
        const auto count = static_cast<int>(segments_.size());
        // A strip 190 wide with three segments leaves 190 - 4 - 4 = 182. The running shares are
        // 60, 121 and 182, so the widths are 60, 61 and 61 and the last segment ends at 188, the
        // inset. With no segments the loop does not run and nothing is divided by zero.
        const int inner = controlRect.width() - 2 * kControlInset - (count - 1) * kSegmentGap;
        int x = kControlInset;
        for (int i = 0; i < count; ++i) {
            // Spread the remainder so the last segment ends at the inset.
            const int w = inner * (i + 1) / count - inner * i / count;
            segments_[i]->setGeometry(x, kControlInset, w,
                                      controlRect.height() - 2 * kControlInset);
            x += w + kSegmentGap;
        }
    }
    // The title is painted by this widget, so moving the children alone would leave it at its old
    // place.
    update();
}

void SegmentedPicker::resizeEvent(QResizeEvent*) {
    arrange();
}

bool SegmentedPicker::event(QEvent* event) {
    // A new selection can make the menu button wider: it is placed again at its new size.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::Polish ||
        event->type() == QEvent::LayoutRequest) {
        // The first call makes the parent's layout read the new hints; the second is needed
        // because no resize follows when the size stays the same.
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    if (titleRect_.isNull()) return;
    // The title is drawn, not a child label: the container already carries it
    // as its accessible name.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

}  // namespace lumvane::app
