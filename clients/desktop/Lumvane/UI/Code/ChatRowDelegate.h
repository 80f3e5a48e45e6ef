// Paints the rows of a chat transcript, one layout per item kind, and the working row. One
// pass both measures and paints a row, so what is clicked, tipped and painted always agree.
// Heights are kept per item until the item changes; assistant answers keep their laid-out
// documents in a small cache. The live rows after the items (working line, streamed answer,
// error, notice) are measured each time.
#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>

#include <memory>

#include "Lumvane/Agent/ClaudeModels.h"

namespace lumvane::app {

class ChatTranscriptModel;

// One thing a row draws: a text or a symbol, in its colour, or a filled background.
struct ChatRowPart {
    QString symbol;
    QString text;
    QColor color;
    QFont font;
    QRect rect;
    QColor background;
};

// Where the parts of one row lie, in the view's coordinates.
struct ChatRowGeometry {
    int height = 0;
    QRect header;                       // a tool row's header: a click flips the fold
    QRect counts;                       // a tool row's "+N −M"
    QRect badge;                        // a tool row's "Denegado"
    QRect dots;                         // the working row's dots
    QList<QPair<QRect, QString>> tips;  // plain-text tooltips by area
    QList<ChatRowPart> parts;           // only when asked for, in drawing order
};

class ChatRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit ChatRowDelegate(QObject* parent = nullptr);

    // Outer margins of every row that has content.
    static constexpr int kMarginX = 16;
    static constexpr int kMarginY = 6;

    // With reduce motion on the dots stand still at their starting places.
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    bool reduceMotion() const { return reduceMotion_; }

    // Whether an answer took in only part of its lines and waits for the next pass.
    bool growing() const { return more_.isActive(); }

    // Drops what was kept of an item, after it changed; or of every item.
    void forget(const QString& id);
    void forgetAll();

    ChatRowGeometry geometry(const QStyleOptionViewItem& option, const QModelIndex& index,
                             bool withParts = false) const;
    // The link under `pos` in an assistant row; empty when none.
    QString anchorAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                     const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height of a row as last measured: the list asks for it just before it places the row.
    int measuredHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  signals:
    // A long answer took in only its first lines: the rows should be measured and painted
    // again, which takes in the next ones.
    void grew();

  private:
    struct Pass;
    struct Answer {
        QString text;  // what the document holds
        int width = 0;
        int fontSize = 0;
        bool taken = false;  // a streamed answer that an item took over
        QTextDocument document;
    };
    struct Height {
        int width = 0;
        bool expanded = false;
        double factor = 0;
        int height = 0;
    };

    QSize measure(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    int layout(Pass& pass, const QModelIndex& index) const;
    int layoutItem(Pass& pass, const ChatItem& item, bool expanded) const;
    int layoutUser(Pass& pass, const ChatItem& item) const;
    int layoutAssistant(Pass& pass, const ChatItem& item) const;
    int layoutTool(Pass& pass, const ChatItem& item, bool expanded) const;
    int layoutCompacted(Pass& pass) const;
    int layoutQuestion(Pass& pass, const ChatItem& item) const;
    int layoutCommand(Pass& pass, const ChatItem& item) const;
    int layoutTurnSummary(Pass& pass, const ChatItem& item) const;
    int layoutNotice(Pass& pass, const ChatItem& item) const;
    int layoutWorking(Pass& pass, const ChatTranscriptModel& model) const;
    int layoutStreamed(Pass& pass, const QString& text) const;
    int layoutStateLine(Pass& pass, const QString& text, bool error) const;
    // A symbol (a warning when `error`, else information) and a wrapped line in `colour`.
    int layoutSymbolLine(Pass& pass, const QString& text, bool error, const QColor& colour) const;
    int layoutDocument(Pass& pass, QTextDocument& document) const;
    // The documents of an answer and of the streamed text; only a measuring pass converts more
    // of a growing one.
    QTextDocument& answerDocument(const ChatItem& item, int width, bool measuring) const;
    QTextDocument& streamedDocument(const QString& text, int width, bool measuring) const;
    // Starts an answer's document with the first lines of `text`.
    void start(Answer& answer, const QString& text, int fontSize) const;
    // Converts the lines of `text` after those the answer holds, a pass's worth at most; true
    // once it holds all of them.
    bool grow(Answer& answer, const QString& text) const;
    // Cuts the answer's document down to `text`, which begins what it holds; false when
    // `text` is no such beginning.
    bool cut(Answer& answer, const QString& text) const;
    // Marks this pass as behind and asks for the next one.
    void askForMore() const;

    bool reduceMotion_ = false;
    mutable QCache<QString, Answer> answers_;
    // The answer being streamed, converted a line at a time as it grows; the assistant item
    // that ends the stream with the same text takes it over.
    mutable std::unique_ptr<Answer> streamed_;
    mutable QHash<QString, Height> heights_;
    // The row the last size hint was for, and its height.
    mutable int lastRow_ = -1;
    mutable int lastHeight_ = 0;
    // Set by a pass that left lines of an answer for later; asks for the next pass.
    mutable bool behind_ = false;
    mutable QTimer more_;
};

}  // namespace lumvane::app
