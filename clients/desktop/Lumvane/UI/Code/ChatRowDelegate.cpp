/*
 * Measures and paints transcript rows with the same layout functions, so that a row's height and
 * its picture agree. layout() picks a function by the row's live state or its item's kind; that
 * function works downwards from the top of the Pass's area and returns the height it used. Answers
 * are kept as laid-out documents, and a finished item can take over the document that was
 * streamed. Documents made while streaming grow by a batch of lines per measuring pass, and a
 * timer asks for the next pass while lines are left. Heights of finished items are kept by item
 * id.
 */
#include "Lumvane/UI/Code/ChatRowDelegate.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <algorithm>

#include "Lumvane/UI/Code/ChatRowText.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/WorkingDots.h"
#include "Lumvane/UI/Code/WorkingText.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"

namespace lumvane::app {

namespace {

// Measuring and painting share these flags; if they differed, text would wrap at other places than
// those its height was worked out for.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;
// A height no text is expected to reach, so that the width alone limits the wrapping.
constexpr int kLargeHeight = 1 << 24;

QColor tertiaryColor(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::Text), 0.3);
}

// The height of `text` wrapped at `width`; one line at least, so an empty text keeps its line.
int wrappedHeight(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    if (text.isEmpty()) return metrics.height();
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, std::max(width, 1), kLargeHeight), kTextFlags, text);
    return std::max(bounds.height(), metrics.height());
}

// The width `text` takes wrapped at `width`.
int wrappedWidth(const QFont& font, const QString& text, int width) {
    if (text.isEmpty()) return 0;
    const QRect bounds = QFontMetrics(font).boundingRect(
        QRect(0, 0, std::max(width, 1), kLargeHeight), kTextFlags, text);
    // The extra pixel is slack against wrapping again when the text is painted into exactly this
    // width. A text 118 wide in 300 gives 119; one that fills all 300 gives 301 and is held to
    // 300.
    return std::min(bounds.width() + 1, width);
}

QFont withPixelSize(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

// One measuring or painting pass over a row: `painter` is null while measuring.
struct ChatRowDelegate::Pass {
    QPainter* painter = nullptr;
    QRect area;  // the row's content box; its height grows as the layout goes down
    QPalette palette;
    // Set by paint() alone; measuring has no painter and never reaches the tests that use it.
    QRect visible;  // the viewport: lines outside it are not painted
    // Set while measuring and null while painting. The layout functions check it before they
    // write, except under recordParts, which therefore needs it set.
    ChatRowGeometry* geometry = nullptr;
    bool recordParts = false;

    QFont callout = Font::scaled(TextStyle::Callout);
    QFont caption1 = Font::scaled(TextStyle::Caption1);
    QFont caption2 = Font::scaled(TextStyle::Caption2);
    QFont body = Font::scaled(TextStyle::Body);
    QFont code = codeFont();

    int left() const { return area.left(); }
    int top() const { return area.top(); }
    int width() const { return area.width(); }

    // Records the part before looking at the painter, since parts are collected in passes that
    // have none. When painting, text wholly outside the viewport is skipped, which matters for
    // rows much taller than the screen.
    void text(const QRect& rect, const QFont& font, const QColor& color, const QString& value,
              int flags = kTextFlags) const {
        if (recordParts) geometry->parts.append({{}, value, color, font, rect, {}});
        if (!painter || !rect.intersects(visible)) return;
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, flags, value);
    }
    void symbol(const QRect& rect, const QString& name, const QColor& tint) const {
        if (recordParts) geometry->parts.append({name, {}, tint, {}, rect, {}});
        if (painter) paintSymbol(*painter, rect, name, tint);
    }
    // Collects hover areas during a measuring pass; helpEvent looks the pointer's position up in
    // them.
    void tip(const QRect& rect, const QString& value) const {
        if (geometry && !value.isEmpty()) geometry->tips.append({rect, value});
    }
};

ChatRowDelegate::ChatRowDelegate(QObject* parent) : QStyledItemDelegate(parent), answers_(200) {
    // A single shot with no delay fires once the event loop is back in turn, so input and painting
    // get their chance between two batches of a long answer. Several requests before it fires lead
    // to one signal.
    more_.setSingleShot(true);
    more_.setInterval(0);
    connect(&more_, &QTimer::timeout, this, &ChatRowDelegate::grew);
}

// Must be called when an item's content changes: measure() compares width, expansion and text
// scale but not the text, so it would go on returning the old height.
void ChatRowDelegate::forget(const QString& id) {
    heights_.remove(id);
    answers_.remove(id);
}

void ChatRowDelegate::forgetAll() {
    heights_.clear();
    answers_.clear();
}

// Returns the height of the content without margins. A result of 0, as for a foreign model or a
// row with nothing to show, makes geometry() give the row no height at all.
int ChatRowDelegate::layout(Pass& pass, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ChatTranscriptModel*>(index.model());
    if (!model) return 0;
    // Live rows are asked for first and are drawn from the chat's state; the other rows are drawn
    // from an item.
    if (const auto live = model->liveAt(index.row())) {
        const ChatState& state = model->chat()->state();
        switch (*live) {
            case ChatTranscriptModel::Live::Working:
                return layoutWorking(pass, *model);
            case ChatTranscriptModel::Live::Streamed:
                return layoutStreamed(pass, state.streamingText);
            case ChatTranscriptModel::Live::Error:
                return layoutStateLine(pass, state.error.value_or(QString()), true);
            case ChatTranscriptModel::Live::Notice:
                return layoutStateLine(pass, state.notice.value_or(QString()), false);
        }
        return 0;
    }
    const ChatItem* item = model->itemAt(index.row());
    if (!item) return 0;
    return layoutItem(pass, *item, model->isExpanded(item->id));
}

// `expanded` matters to tool rows alone. An unknown kind gives 0, so it takes no space in the
// list.
int ChatRowDelegate::layoutItem(Pass& pass, const ChatItem& item, bool expanded) const {
    switch (item.kind) {
        case ChatItem::Kind::User:
            return layoutUser(pass, item);
        case ChatItem::Kind::Assistant:
            return layoutAssistant(pass, item);
        case ChatItem::Kind::Tool:
            return layoutTool(pass, item, expanded);
        case ChatItem::Kind::Compacted:
            return layoutCompacted(pass);
        case ChatItem::Kind::Question:
            return layoutQuestion(pass, item);
        case ChatItem::Kind::CommandResult:
            return layoutCommand(pass, item);
        case ChatItem::Kind::TurnSummary:
            return layoutTurnSummary(pass, item);
        case ChatItem::Kind::Notice:
            return layoutNotice(pass, item);
        case ChatItem::Kind::Unknown:
            break;
    }
    return 0;
}

// The user's bubble at the right, at least 40 pixels from the left edge, then one line per
// attachment under it.
int ChatRowDelegate::layoutUser(Pass& pass, const ChatItem& item) const {
    const QString text = item.text.value_or(QString());
    // 40 pixels stay free at the left and 24 are the bubble's padding, 12 on each side: a row 400
    // wide leaves 336 for the text. The lower limit of 1 keeps a very narrow row from giving a
    // zero or negative width.
    const int textMax = std::max(pass.width() - 40 - 24, 1);
    const int bubbleText = std::max(wrappedWidth(pass.body, text, textMax), 0);
    const int textHeight = wrappedHeight(pass.body, text, textMax);
    // QRect::right() is the last pixel inside, hence the + 1 for the edge. In a row from 0 to 400
    // wide, text of 119 gives a bubble 143 wide that starts at 257. The 16 added to the height are
    // 8 above and 8 below.
    const QRect bubble(pass.area.right() + 1 - (bubbleText + 24), pass.top(), bubbleText + 24,
                       textHeight + 16);
    if (pass.recordParts)
        pass.geometry->parts.append({{}, {}, {}, {}, bubble, withOpacity(lvBlue(), 0.12)});
    if (pass.painter) {
        pass.painter->save();
        pass.painter->setRenderHint(QPainter::Antialiasing);
        pass.painter->setPen(Qt::NoPen);
        pass.painter->setBrush(withOpacity(lvBlue(), 0.12));
        pass.painter->drawRoundedRect(QRectF(bubble), 12, 12);
        pass.painter->restore();
    }
    pass.text(bubble.adjusted(12, 8, -12, -8), pass.body, pass.palette.color(QPalette::Text), text);
    int y = bubble.bottom() + 1;
    const QFontMetrics metrics(pass.caption1);
    const int iconSize = symbolSizeForText(pass.caption1.pixelSize());
    const QColor secondary = secondaryColor(pass.palette);
    for (const QString& path : item.attachments.value_or(QStringList())) {
        y += 4;
        // Shows the file name alone, with its control characters made visible; the tooltip below
        // carries the whole path.
        const QString name = visibleControls(QFileInfo(path).fileName());
        const int lineHeight = std::max(metrics.height(), iconSize);
        // The cap keeps the icon, the gap of 4 and the name within the row.
        const int nameWidth = std::min(textWidth(pass.caption1, name), pass.width() - iconSize - 4);
        const int x = pass.area.right() + 1 - nameWidth;
        const QRect icon(x - 4 - iconSize, y + (lineHeight - iconSize) / 2, iconSize, iconSize);
        pass.symbol(icon, fileIcon(path), secondary);
        const QRect label(x, y, nameWidth, lineHeight);
        pass.text(label, pass.caption1, secondary, name,
                  Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine);
        pass.tip(icon.united(label), path);
        y += lineHeight;
    }
    return y - pass.top();
}

namespace {

// The lines of a growing answer converted and laid out in one pass; the rest follows in the
// next passes, so a long reply that comes at once never holds the event loop for long.
constexpr int kLinesPerPass = 50;

// A whole conversion drops the line breaks that end the text; the lines converted one at a
// time leave them out too, so both lay out alike and the finished answer can take over.
QString withoutTrailingBreaks(QString value) {
    while (value.endsWith(u'\n')) value.chop(1);
    return value;
}

// Where a pass that converts the lines from `from` on stops: at the line break after
// kLinesPerPass lines, or at the text's end. Never right after a blank line, so that what a
// document holds never ends with a line break, as a whole conversion never does.
qsizetype passEnd(const QString& text, qsizetype from) {
    int lines = 0;
    for (qsizetype at = from;;) {
        const qsizetype next = text.indexOf(u'\n', at);
        if (next < 0) return text.size();
        if (++lines >= kLinesPerPass && next > 0 && text[next - 1] != u'\n') return next;
        at = next + 1;
    }
}

}  // namespace

// Begins a streamed document with its first batch of lines. The font goes in before the HTML so
// that the text is built on the right size.
void ChatRowDelegate::start(Answer& answer, const QString& text, int fontSize) const {
    answer.fontSize = fontSize;
    // Without the default margin the text starts at the row's own edge and the document's height
    // is that of its lines.
    answer.document.setDocumentMargin(0);
    answer.document.setDefaultFont(Font::scaled(TextStyle::Body));
    // Growth edits the document over and over, and an undo history would keep every replaced line.
    answer.document.setUndoRedoEnabled(false);
    const QString shown = withoutTrailingBreaks(text);
    const qsizetype end = passEnd(shown, 0);
    answer.document.setHtml(answerHtml(shown.left(end)));
    // Notes what the document really holds. A partial document keeps just the converted part, so
    // that grow() knows where to go on; a complete one keeps the text with its trailing breaks, so
    // that comparing it with the item's text finds them equal.
    answer.text = end < shown.size() ? shown.left(end) : text;
    if (end < shown.size()) askForMore();
}

void ChatRowDelegate::askForMore() const {
    // Tells measure() that the height it is about to get is provisional and must not be kept.
    behind_ = true;
    more_.start();
}

// Brings a document up to `text`, one batch per call, and returns false while lines remain. The
// callers make sure that the held text, less its trailing breaks, is a prefix of the new one. Held
// "a\nb" and new "a\nbc\nd" give a last start of 2: the block "b" is emptied and "bc\nd" is
// inserted in its place.
bool ChatRowDelegate::grow(Answer& answer, const QString& text) const {
    const QString shown = withoutTrailingBreaks(text);
    const QString before = withoutTrailingBreaks(answer.text);
    // With equal sizes at most the trailing breaks differ, and the document does not hold those,
    // so it needs no edit.
    if (shown.size() != before.size()) {
        // Every line before the last one held is final: only the last one and the new ones
        // are converted, one fragment for all of them, whose first line fills the emptied
        // last block.
        const qsizetype lastStart = before.lastIndexOf(u'\n') + 1;
        const qsizetype end = passEnd(shown, lastStart);
        QTextCursor cursor(&answer.document);
        // Selects the last block's text from its end back to its start, so that removing it leaves
        // an empty block for the fragment to fill.
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertFragment(QTextDocumentFragment::fromHtml(
            answerHtml(shown.mid(lastStart, end - lastStart)), &answer.document));
        if (end < shown.size()) {
            answer.text = shown.left(end);
            askForMore();
            return false;
        }
    }
    answer.text = text;
    return true;
}

// Shortens a document to `text`, and returns false, with nothing changed, when the text is not the
// beginning of what is held. Held "a\nbcd\ne" cut to "a\nb" gives a last start of 2 with one break
// before it: everything from block 1 on goes and "b" is inserted.
bool ChatRowDelegate::cut(Answer& answer, const QString& text) const {
    const QString shown = withoutTrailingBreaks(text);
    const QString held = withoutTrailingBreaks(answer.text);
    if (shown.size() > held.size() || !held.startsWith(shown)) return false;
    if (shown.size() < held.size()) {
        // Each line is a block: the blocks from the text's last line on go, and that line,
        // which may end early, is converted again.
        const qsizetype lastStart = shown.lastIndexOf(u'\n') + 1;
        const QTextBlock first =
            answer.document.findBlockByNumber(int(QStringView(shown).left(lastStart).count(u'\n')));
        if (!first.isValid()) return false;
        QTextCursor cursor(&answer.document);
        cursor.setPosition(first.position());
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertFragment(
            QTextDocumentFragment::fromHtml(answerHtml(shown.mid(lastStart)), &answer.document));
    }
    answer.text = text;
    return true;
}

// Finds the document of a finished answer by the cheapest way that fits: the kept one if its text
// and font size still match, the streamed one if the item continues or shortens it, a taken one
// grown by a batch, or else a conversion of the whole text.
QTextDocument& ChatRowDelegate::answerDocument(const ChatItem& item, int width,
                                               bool measuring) const {
    const QString text = item.text.value_or(QString());
    const int fontSize = Font::scaled(TextStyle::Body).pixelSize();
    Answer* answer = answers_.object(item.id);
    // An empty streamed text is left out because it is a prefix of any text and would hand over a
    // document that saves nothing. Another font size would bring a layout of the wrong scale.
    if ((!answer || answer->text != text) && streamed_ && !streamed_->text.isEmpty() &&
        streamed_->fontSize == fontSize) {
        // The answer that was streamed: its laid-out text moves over instead of converting
        // the whole text again. The last lines may have come with the item, and join it as it
        // grows; or the item holds less than was streamed, and the lines past its end go.
        const bool longer = text.startsWith(withoutTrailingBreaks(streamed_->text));
        if (longer || cut(*streamed_, text)) {
            // Ownership goes from streamed_ to answers_. streamed_ is then null, so the next
            // streamed reply starts a document of its own.
            answer = streamed_.release();
            // Marks a document that may hold less than its item's text and may therefore grow;
            // others are converted again as a whole when their text changes.
            answer->taken = true;
            answers_.insert(item.id, answer);
        }
    }
    if (answer && answer->taken && answer->fontSize == fontSize && answer->text != text &&
        text.startsWith(withoutTrailingBreaks(answer->text))) {
        // Painting leaves the document alone, so that it shows just what the row's height was
        // measured for.
        if (measuring) grow(*answer, text);
    } else if (!answer || answer->text != text || answer->fontSize != fontSize) {
        // Reached by an item with no kept document, by a text that does not continue the held one
        // and by a new font size. The whole text is converted at once here, without batches.
        answer = new Answer;
        answer->fontSize = fontSize;
        answer->text = text;
        answer->document.setDocumentMargin(0);
        answer->document.setDefaultFont(Font::scaled(TextStyle::Body));
        answer->document.setUndoRedoEnabled(false);
        answer->document.setHtml(answerHtml(text));
        answers_.insert(item.id, answer);
    }
    // Setting the width lays the document out again, so it is done for a new width alone.
    if (answer->width != width) {
        answer->width = width;
        answer->document.setTextWidth(width);
    }
    return answer->document;
}

QTextDocument& ChatRowDelegate::streamedDocument(const QString& text, int width,
                                                 bool measuring) const {
    const int fontSize = Font::scaled(TextStyle::Body).pixelSize();
    Answer* answer = streamed_.get();
    const QString before = answer ? withoutTrailingBreaks(answer->text) : QString();
    // The new text has to continue the held one. Another reply, a rewritten text or a new font
    // size starts over, and so does an empty held text, which would pass as the beginning of
    // anything.
    if (answer && answer->fontSize == fontSize && !before.isEmpty() &&
        withoutTrailingBreaks(text).startsWith(before)) {
        // Painting shows what the row was measured with; the next measure takes in more.
        if (measuring) grow(*answer, text);
    } else {
        streamed_ = std::make_unique<Answer>();
        answer = streamed_.get();
        // Also runs when painting, since without a document there would be nothing to draw.
        start(*answer, text, fontSize);
    }
    if (answer->width != width) {
        answer->width = width;
        answer->document.setTextWidth(width);
    }
    return answer->document;
}

int ChatRowDelegate::layoutStreamed(Pass& pass, const QString& text) const {
    // No painter means a measuring pass, the one in which the document may take in more lines.
    return layoutDocument(pass, streamedDocument(text, pass.width(), !pass.painter));
}

int ChatRowDelegate::layoutStateLine(Pass& pass, const QString& text, bool error) const {
    return layoutSymbolLine(pass, text, error, error ? lvRed() : secondaryColor(pass.palette));
}

int ChatRowDelegate::layoutSymbolLine(Pass& pass, const QString& text, bool error,
                                      const QColor& colour) const {
    const int iconSize = symbolSizeForText(pass.callout.pixelSize());
    const int textX = pass.left() + iconSize + 6;
    const int textW = std::max(pass.area.right() + 1 - textX, 1);
    const int height = wrappedHeight(pass.callout, text, textW);
    pass.symbol(
        QRect(pass.left(), pass.top() + (QFontMetrics(pass.callout).height() - iconSize) / 2,
              iconSize, iconSize),
        error ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle"),
        colour);
    pass.text(QRect(textX, pass.top(), textW, height), pass.callout, colour, text);
    return height;
}

int ChatRowDelegate::layoutAssistant(Pass& pass, const ChatItem& item) const {
    const int height = layoutDocument(pass, answerDocument(item, pass.width(), !pass.painter));
    const std::optional<QString> cut = cutAnswerText(item);
    if (!cut) return height;
    // An answer the engine cut short says so under its last line, as a cut tool output ends in
    // "…", so that it never reads as if it ended there.
    constexpr int kGap = 6;
    const QRect whole = pass.area;
    // layoutSymbolLine starts at the top of the area, so the area is moved below the answer for
    // that call and put back afterwards. An answer 200 high puts the note at 206.
    pass.area.setTop(whole.top() + height + kGap);
    const int line = layoutSymbolLine(pass, *cut, false, secondaryColor(pass.palette));
    pass.area = whole;
    return height + kGap + line;
}

int ChatRowDelegate::layoutDocument(Pass& pass, QTextDocument& document) const {
    // Rounded up, so that a last line ending on part of a pixel is not cut.
    const int height = int(std::ceil(document.size().height()));
    if (pass.recordParts)
        pass.geometry->parts.append({{},
                                     document.toPlainText(),
                                     pass.palette.color(QPalette::Text),
                                     document.defaultFont(),
                                     QRect(pass.area.topLeft(), QSize(pass.width(), height)),
                                     {}});
    if (pass.painter) {
        pass.painter->save();
        // The document draws from its own origin, so the painter is moved to the row's corner.
        pass.painter->translate(pass.area.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = pass.palette;
        context.palette.setColor(QPalette::Link, lvBlue());
        // The clip has to be in document coordinates. For a row whose content starts at -300 in a
        // viewport 600 high it runs from 300 to 900, and the layout can pass over the lines
        // outside it.
        context.clip = QRectF(pass.visible.translated(-pass.area.topLeft()));
        document.documentLayout()->draw(pass.painter, context);
        pass.painter->restore();
    }
    return height;
}

// Lays out a header of one line and, when expanded, the edit's lines and the output below it. The
// header's widths are all settled before anything is placed, because the name and the summary
// share what the fixed parts leave.
int ChatRowDelegate::layoutTool(Pass& pass, const ChatItem& item, bool expanded) const {
    // The heavier weight is given the callout's pixel size, so that the name matches the text
    // beside it.
    const QFont name =
        withPixelSize(Font::scaled(TextStyle::Callout, QFont::Medium), pass.callout.pixelSize());
    const QFontMetrics metrics(pass.callout);
    const int chevronSize = symbolSizeForText(pass.caption2.pixelSize());
    const int iconSize = symbolSizeForText(pass.callout.pixelSize());
    const bool denied = item.permissionDenied.value_or(false);
    const QSize badgeSize = denied ? Badge::paintedSize(QStringLiteral("Denegado")) : QSize();
    const int headerHeight = std::max({metrics.height(), iconSize, badgeSize.height()});
    // Names and summaries show their direction controls instead of applying them.
    const QString nameText = visibleControls(item.name.value_or(QString()));
    const QString added = item.edit ? addedCountText(*item.edit) : QString();
    const QString removed = item.edit ? removedCountText(*item.edit) : QString();
    const int addedWidth = item.edit ? textWidth(pass.callout, added) : 0;
    const int removedWidth = item.edit ? textWidth(pass.callout, removed) : 0;
    constexpr int kSpacing = 6;

    // What never shrinks: the symbols, the counts and the badge. The name and then the summary
    // give way when the row is narrow.
    int fixed = chevronSize + kSpacing + iconSize + kSpacing;
    if (item.edit) fixed += kSpacing + addedWidth + kSpacing + removedWidth;
    if (denied) fixed += kSpacing + badgeSize.width();
    // With a chevron of 10, an icon of 14 and gaps of 6 the fixed part is 36. A row 300 wide
    // leaves 264; a name of 80 then leaves 264 - 80 - 6 = 178 for the summary. In a row too narrow
    // for the fixed part both get nothing.
    const int left = std::max(pass.width() - fixed, 0);
    const int nameWidth = std::min(textWidth(name, nameText), left);
    const int summaryRoom = std::max(left - nameWidth - kSpacing, 0);
    const QString summary = visibleControls(item.summary.value_or(QString()));
    // Cut in the middle, so that both ends stay readable, as with a path and its file name.
    const QString shownSummary = metrics.elidedText(summary, Qt::ElideMiddle, summaryRoom);
    // Measured again after the cut, so that the counts and the badge follow the visible text
    // directly. An empty summary takes neither width nor gap.
    const int summaryWidth = shownSummary.isEmpty() ? 0 : textWidth(pass.callout, shownSummary);

    const int top = pass.top();
    // Places a box of the given size at `x`, centred in the header's height, so that parts of
    // different heights line up.
    auto centred = [&](int x, int w, int h) {
        return QRect(x, top + (headerHeight - h) / 2, w, h);
    };
    const QColor secondary = secondaryColor(pass.palette);
    int x = pass.left();
    pass.symbol(centred(x, chevronSize, chevronSize),
                expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                secondary);
    x += chevronSize + kSpacing;
    const bool failed = item.isError.value_or(false);
    pass.symbol(centred(x, iconSize, iconSize),
                failed ? QStringLiteral("xmark.octagon") : QStringLiteral("wrench.and.screwdriver"),
                failed ? lvRed() : secondary);
    x += iconSize + kSpacing;
    const int single = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
    pass.text(centred(x, nameWidth, headerHeight), name, pass.palette.color(QPalette::Text),
              metrics.elidedText(nameText, Qt::ElideRight, nameWidth), single);
    x += nameWidth;
    if (summaryWidth > 0) {
        x += kSpacing;
        const QRect summaryRect = centred(x, summaryWidth, headerHeight);
        pass.text(summaryRect, pass.callout, secondary, shownSummary, single);
        // A tooltip is needed just where the summary was shortened.
        if (shownSummary != summary) pass.tip(summaryRect, summary);
        x += summaryWidth;
    }
    if (item.edit) {
        x += kSpacing;
        const QRect addedRect = centred(x, addedWidth, headerHeight);
        pass.text(addedRect, pass.callout, lvGreen(), added, single);
        x += addedWidth + kSpacing;
        const QRect removedRect = centred(x, removedWidth, headerHeight);
        pass.text(removedRect, pass.callout, lvRed(), removed, single);
        x += removedWidth;
        if (pass.geometry) pass.geometry->counts = addedRect.united(removedRect);
    }
    if (denied) {
        x += kSpacing;
        const QRect badge = centred(x, badgeSize.width(), badgeSize.height());
        if (pass.recordParts)
            pass.geometry->parts.append(
                {{}, QStringLiteral("Denegado"), lvRed(), {}, badge, withOpacity(lvRed(), 0.14)});
        if (pass.painter)
            Badge::paint(*pass.painter, badge.topLeft(), QStringLiteral("Denegado"), lvRed());
        if (pass.geometry) pass.geometry->badge = badge;
    }
    // Spans the whole row width but stops above the expanded part, so the two can be told apart by
    // position.
    if (pass.geometry) pass.geometry->header = QRect(pass.left(), top, pass.width(), headerHeight);
    int y = top + headerHeight;
    if (!expanded) return y - top;

    if (item.edit && !item.edit->lines.isEmpty()) {
        y += kSpacing;
        const int lineHeight = QFontMetrics(pass.code).height();
        // Edit lines are not wrapped; each takes one line height, so ten lines at 17 pixels add
        // 170.
        for (const ChatEdit::Line& line : item.edit->lines) {
            const QRect rect(pass.left(), y, pass.width(), lineHeight);
            y += lineHeight;
            // Stays invalid for context and gap lines, and the isValid() test below then skips the
            // fill.
            QColor background;  // none for context and gap lines
            if (line.kind == ChatEdit::Line::Kind::Added)
                background = withOpacity(lvGreen(), 0.16);
            else if (line.kind == ChatEdit::Line::Kind::Removed)
                background = withOpacity(lvRed(), 0.14);
            if (pass.recordParts) pass.geometry->parts.append({{}, {}, {}, {}, rect, background});
            if (pass.painter && rect.intersects(pass.visible) && background.isValid())
                pass.painter->fillRect(rect, background);
            pass.text(rect, pass.code, pass.palette.color(QPalette::Text),
                      editLinePrefix(line.kind) + line.text,
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextExpandTabs);
        }
    }
    if (item.output && !item.output->isEmpty()) {
        y += kSpacing;
        // The 16 taken from the width are the padding of 8 on each side that the text is inset by
        // below. Both have to change together, or the text would wrap differently from its
        // measured height.
        const int textHeight = wrappedHeight(pass.code, *item.output, pass.width() - 16);
        const QRect block(pass.left(), y, pass.width(), textHeight + 16);
        const QColor shade = withOpacity(pass.palette.color(QPalette::Text), 0.04);
        if (pass.recordParts) pass.geometry->parts.append({{}, {}, {}, {}, block, shade});
        if (pass.painter && block.intersects(pass.visible)) {
            pass.painter->save();
            pass.painter->setRenderHint(QPainter::Antialiasing);
            pass.painter->setPen(Qt::NoPen);
            pass.painter->setBrush(shade);
            pass.painter->drawRoundedRect(QRectF(block), 6, 6);
            pass.painter->restore();
        }
        pass.text(block.adjusted(8, 8, -8, -8), pass.code, secondary, *item.output);
        y = block.bottom() + 1;
    }
    return y - top;
}

// Centres the words between two thin rules, 8 pixels from each. In a row 400 wide with text of 100
// the text starts at 150, the left rule runs from 0 to 142 and the right one from 258 to 400.
// Where the text fills the row, the rules shrink to nothing.
int ChatRowDelegate::layoutCompacted(Pass& pass) const {
    const QString text = QStringLiteral("Chat compactado");
    const int height = QFontMetrics(pass.caption1).height();
    const int width = std::min(textWidth(pass.caption1, text), pass.width());
    const int x = pass.left() + (pass.width() - width) / 2;
    const QColor secondary = secondaryColor(pass.palette);
    pass.text(QRect(x, pass.top(), width, height), pass.caption1, secondary, text,
              Qt::AlignCenter | Qt::TextSingleLine);
    if (pass.painter) {
        const int y = pass.top() + height / 2;
        const QColor rule = withOpacity(pass.palette.color(QPalette::Text), 0.15);
        pass.painter->fillRect(QRect(pass.left(), y, std::max(x - 8 - pass.left(), 0), 1), rule);
        const int after = x + width + 8;
        pass.painter->fillRect(QRect(after, y, std::max(pass.area.right() + 1 - after, 0), 1),
                               rule);
    }
    return height;
}

int ChatRowDelegate::layoutQuestion(Pass& pass, const ChatItem& item) const {
    const auto answers = item.answers.value_or(QMap<QString, QString>());
    const int iconSize = symbolSizeForText(pass.callout.pixelSize());
    const int textX = pass.left() + iconSize + 6;
    const int textW = std::max(pass.area.right() + 1 - textX, 1);
    const QColor secondary = secondaryColor(pass.palette);
    int y = pass.top();
    bool first = true;
    for (const QString& question : item.questions.value_or(QStringList())) {
        // The gap goes between questions, so the first one starts at the top of the row.
        if (!first) y += 4;
        first = false;
        const int height = wrappedHeight(pass.callout, question, textW);
        pass.symbol(QRect(pass.left(), y + (QFontMetrics(pass.callout).height() - iconSize) / 2,
                          iconSize, iconSize),
                    QStringLiteral("questionmark.bubble"), pass.palette.color(QPalette::Text));
        pass.text(QRect(textX, y, textW, height), pass.callout, pass.palette.color(QPalette::Text),
                  question);
        y += height;
        // Answers are looked up by the question's full text; a question without one shows no arrow
        // line.
        if (answers.contains(question)) {
            y += 4;
            const QString answer = QStringLiteral("→ ") + answers.value(question);
            // The answer starts at the row's left edge under the symbol, so it is wrapped at the
            // full width and not at the question's narrower one.
            const int answerHeight = wrappedHeight(pass.callout, answer, pass.width());
            pass.text(QRect(pass.left(), y, pass.width(), answerHeight), pass.callout, secondary,
                      answer);
            y += answerHeight;
        }
    }
    return y - pass.top();
}

int ChatRowDelegate::layoutCommand(Pass& pass, const ChatItem& item) const {
    int y = pass.top();
    if (item.command) {
        QFont font = codeFont();
        font.setPixelSize(pass.caption1.pixelSize());
        const int height = wrappedHeight(font, *item.command, pass.width());
        pass.text(QRect(pass.left(), y, pass.width(), height), font, secondaryColor(pass.palette),
                  *item.command);
        y += height + 4;
    }
    const QString output = item.output.value_or(QString());
    // An empty output still gets the height of one line from wrappedHeight, so the row does not
    // vanish.
    const int height = wrappedHeight(pass.code, output, pass.width());
    pass.text(QRect(pass.left(), y, pass.width(), height), pass.code,
              pass.palette.color(QPalette::Text), output);
    return y + height - pass.top();
}

int ChatRowDelegate::layoutTurnSummary(Pass& pass, const ChatItem& item) const {
    const auto text = turnSummaryText(item);
    // Without a summary the row gets no height, margins included.
    if (!text) return 0;
    const int height = wrappedHeight(pass.caption1, *text, pass.width());
    pass.text(QRect(pass.left(), pass.top(), pass.width(), height), pass.caption1,
              tertiaryColor(pass.palette), *text);
    return height;
}

int ChatRowDelegate::layoutNotice(Pass& pass, const ChatItem& item) const {
    // Any level other than "error", or none, is drawn as a warning in orange with the information
    // symbol.
    const bool error = item.level == QStringLiteral("error");
    return layoutSymbolLine(pass, item.text.value_or(QString()), error,
                            error ? lvRed() : lvOrange());
}

// Draws the dots, the activity and the elapsed time on one line. The dots and the time both read
// the model's clock, so one repaint shows them at the same moment.
int ChatRowDelegate::layoutWorking(Pass& pass, const ChatTranscriptModel& model) const {
    const ChatState& state = model.chat()->state();
    const ActivityLook look = activityLook(state.activity);
    const double factor = TextScale::shared().factor();
    const QSize frame = WorkingDots::frame(factor);
    const QFontMetrics metrics(pass.callout);
    // The taller of text and dots decides the height, and the other is centred in it, so neither
    // is cut at any text scale.
    const int height = std::max(metrics.height(), frame.height());
    const QRect dots(pass.left(), pass.top() + (height - frame.height()) / 2, frame.width(),
                     frame.height());
    if (pass.geometry) pass.geometry->dots = dots;
    if (pass.painter) {
        const bool moving = look.moving && !reduceMotion_;
        // With reduced motion the time stays at 0, so each repaint draws the same picture.
        const double t = moving ? WorkingDots::clockSeconds(model.nowMs()) : 0.0;
        WorkingDots::paint(*pass.painter, dots, look.dotColor, look.moving, t,
                           WorkingDots::unit(factor));
    }
    int x = dots.right() + 1 + 8;
    const int activityWidth = textWidth(pass.callout, look.text);
    const int single = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
    pass.text(QRect(x, pass.top(), activityWidth, height), pass.callout,
              secondaryColor(pass.palette), look.text, single);
    x += activityWidth;
    if (auto elapsed = elapsedText(state.runStartedAtMs, model.nowMs())) {
        x += 8;
        // Digits of one width, so the time does not shift as it counts.
        QFont digits = codeFont();
        digits.setPixelSize(pass.callout.pixelSize());
        pass.text(QRect(x, pass.top(), textWidth(digits, *elapsed), height), digits,
                  tertiaryColor(pass.palette), *elapsed, single);
    }
    // The tooltip covers the whole line, not just the words, so it shows wherever the pointer
    // rests on the row.
    pass.tip(QRect(pass.left(), pass.top(), pass.width(), height),
             streamedTokensTooltip(state.streamedTokens));
    return height;
}

// Runs the layout without a painter, which makes it a measuring pass: besides filling in the
// geometry it may let a growing answer take in its next lines.
ChatRowGeometry ChatRowDelegate::geometry(const QStyleOptionViewItem& option,
                                          const QModelIndex& index, bool withParts) const {
    ChatRowGeometry geometry;
    Pass pass;
    pass.recordParts = withParts;
    // The bottom is not inset, because while measuring the rectangle has no height yet and the
    // layout needs just the top and the sides.
    pass.area = option.rect.adjusted(kMarginX, kMarginY, -kMarginX, 0);
    pass.palette = option.palette;
    pass.geometry = &geometry;
    const int content = layout(pass, index);
    // Margins are added to rows with content alone; a row with none stays at 0 instead of leaving
    // a blank strip of two margins.
    geometry.height = content > 0 ? content + 2 * kMarginY : 0;
    return geometry;
}

QString ChatRowDelegate::anchorAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const QPoint& pos) const {
    const auto* model = qobject_cast<const ChatTranscriptModel*>(index.model());
    const ChatItem* item = model ? model->itemAt(index.row()) : nullptr;
    // Links are looked up in finished answers; a live row has no item and gives an empty string.
    if (!item || item->kind != ChatItem::Kind::Assistant) return {};
    const QRect area = option.rect.adjusted(kMarginX, kMarginY, -kMarginX, 0);
    // The same side margins as in paint() give the same width, so the lines break where they are
    // seen and the position hits the right link.
    QTextDocument& document = answerDocument(*item, area.width(), true);
    // The position is moved into the document's coordinates by taking off the corner of the
    // content.
    return document.documentLayout()->anchorAt(QPointF(pos - area.topLeft()));
}

void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The layout leaves its own font, pen and clip on the painter, and the next row must not
    // inherit them.
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect,
                          withOpacity(option.palette.color(QPalette::Highlight), 0.18));
    Pass pass;
    pass.painter = painter;
    pass.area = option.rect.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
    pass.palette = option.palette;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Without a view the row's own rectangle stands in, so nothing in the row is skipped.
    pass.visible = view ? view->viewport()->rect() : option.rect;
    painter->setClipRect(option.rect.intersected(pass.visible));
    layout(pass, index);
    painter->restore();
}

// Answers from the last measurement when it was for this row, which spares a growing answer
// another pass. Any other row goes through sizeHint and becomes the last one measured.
int ChatRowDelegate::measuredHeight(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (index.row() == lastRow_) return lastHeight_;
    return sizeHint(option, index).height();
}

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QSize size = measure(option, index);
    lastRow_ = index.row();
    lastHeight_ = size.height();
    return size;
}

// Returns the kept height of an item, or measures it and keeps the result. Live rows have no item
// id and change as the reply runs, so they are measured on each call.
QSize ChatRowDelegate::measure(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ChatTranscriptModel*>(index.model());
    const ChatItem* item = model ? model->itemAt(index.row()) : nullptr;
    // Rows are as wide as the viewport: the list lays them out before it gives them a rectangle.
    QStyleOptionViewItem sized = option;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view) sized.rect = QRect(0, 0, view->viewport()->width(), 0);
    const int width = sized.rect.width();
    const double factor = TextScale::shared().factor();
    if (item) {
        auto held = heights_.constFind(item->id);
        const bool expanded = model->isExpanded(item->id);
        // A kept height holds for one width, one expansion state and one text scale; a change in
        // any of them measures again and replaces the entry.
        if (held != heights_.cend() && held->width == width && held->expanded == expanded &&
            held->factor == factor)
            return {width, held->height};
        // Cleared first, because another row's measurement may have left it set. If this row's
        // document still has lines to take in, askForMore sets it again during the call below.
        behind_ = false;
        const int height = geometry(sized, index).height;
        // An answer still growing measures again on the next pass.
        if (!behind_) heights_.insert(item->id, {width, expanded, factor, height});
        return {width, height};
    }
    // Reads the live state anew, so a streamed answer gets the height of what its document holds
    // now.
    return {width, geometry(sized, index).height};
}

bool ChatRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The hover areas are worked out again for the row's present rectangle, so they fit where it
    // stands after scrolling.
    const ChatRowGeometry shown = geometry(option, index);
    for (const auto& [area, text] : shown.tips) {
        if (area.contains(event->pos())) {
            // Handing over the area lets Qt close the tooltip once the pointer leaves it, so two
            // neighbouring parts do not share one.
            QToolTip::showText(event->globalPos(), plainToolTip(text), view->viewport(), area);
            return true;
        }
    }
    // Over a part without a tooltip, one still open from another part is closed. Returning true
    // ends the handling here, so the base class adds no tooltip of its own.
    QToolTip::hideText();
    event->ignore();
    return true;
}

}  // namespace lumvane::app
