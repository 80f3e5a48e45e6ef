#include "Lumvane/UI/Window/AlertDetails.h"

#include "Lumvane/UI/Look/ScaledFont.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <QtMath>

#include <algorithm>

namespace lumvane::app {
namespace {

// Wide enough for git's lines to read; from two to eight lines tall, as the detail needs: more
// scroll.
constexpr int kTextWidth = 440;
constexpr int kFewestLines = 2;
constexpr int kMostLines = 8;
// Past this many characters with no space, Qt's search for a word boundary on every line of
// the run takes time that grows with the square of the run (seconds for a remote's 128 KiB
// line): such a detail breaks anywhere.
constexpr qsizetype kLongestWord = 2000;

// Lines break between words; long words (an address, a path) anywhere rather than run out of
// sight.
QTextOption::WrapMode wrapModeFor(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWord) return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// The height of the lines `text` takes at `width` pixels of `font`, wrapped as the text area
// wraps them, from kFewestLines to kMostLines lines.
int wrappedHeight(const QString& text, const QFont& font, int width) {
    QTextOption option;
    option.setWrapMode(wrapModeFor(text));
    int lines = 0;
    int height = 0;
    int lineHeight = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        QTextLayout layout(line.toString(), font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine made = layout.createLine(); made.isValid() && lines < kMostLines;
             made = layout.createLine()) {
            made.setLineWidth(width);
            // The text area puts each line at a whole pixel.
            lineHeight = qCeil(made.height());
            height += lineHeight;
            ++lines;
        }
        layout.endLayout();
        if (lines == kMostLines) break;
    }
    return height + std::max(0, kFewestLines - lines) * lineHeight;
}

}  // namespace

AlertDetails::AlertDetails(const QString& detail, bool open, QWidget* parent)
    : QWidget(parent), toggle_(new QPushButton(this)), text_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("alertDetails"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    toggle_->setObjectName(QStringLiteral("detailsButton"));
    column->addWidget(toggle_, 0, Qt::AlignLeft);

    text_->setObjectName(QStringLiteral("detailText"));
    text_->setAccessibleName(QStringLiteral("Detalles"));
    // Whatever the lines hold, they are plain text: no markup is ever read in them.
    text_->setPlainText(detail);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setTabChangesFocus(true);
    text_->setFocusPolicy(Qt::StrongFocus);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(wrapModeFor(detail));
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setFont(codeFont());
    const int frame =
        2 * text_->frameWidth() + static_cast<int>(2 * text_->document()->documentMargin());
    const int inside = kTextWidth - frame - text_->verticalScrollBar()->sizeHint().width();
    // The text area wants a pixel to spare before it counts its last line as shown.
    text_->setFixedSize(kTextWidth, wrappedHeight(detail, text_->font(), inside) + frame + 1);
    column->addWidget(text_);

    connect(toggle_, &QPushButton::clicked, this, [this] { setOpen(!isOpen()); });
    setOpen(open);
}

bool AlertDetails::isOpen() const {
    return !text_->isHidden();
}

void AlertDetails::setOpen(bool open) {
    text_->setVisible(open);
    toggle_->setText(open ? QStringLiteral("Ocultar detalles")
                          : QStringLiteral("Mostrar detalles"));
}

}  // namespace lumvane::app
