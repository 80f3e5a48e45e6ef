/*
 * Shows a list of subagents under a header that folds it, and one subagent's detail in a popup.
 * New data and folding both go through rebuild(), which refreshes the header, throws the rows away
 * and, when open, makes a button per subagent with entry(). A click on one passes its id to
 * showDetail(), which looks it up in the current list and opens a SubagentDetail built from a
 * copy. `shown_` holds the id while that popup is up, and the popup's closed() signal clears it.
 */
#include "Lumvane/UI/Code/SubagentsStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "Lumvane/UI/Code/ShownAtOnce.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Parts/Spinner.h"

namespace lumvane::app {

namespace {

// Plain text is forced so that markup in a prompt or a result shows as written instead of being
// rendered. For `mono` the family is swapped inside the callback handed to followScaledFont, not
// on the label once.
QLabel* textLabel(const QString& text, TextStyle style, QFont::Weight weight, QWidget* parent,
                  bool mono = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    followScaledFont(label, style, weight, [mono](QFont& font) {
        if (mono) font.setFamily(codeFont().family());
    });
    return label;
}

void tint(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

QColor tertiary(const QPalette& palette) {
    return withOpacity(secondaryColor(palette), 0.7);
}

// Running gets a spinner in place of a symbol. An Unknown state keeps the defaults, a dashed
// circle in the secondary colour.
QWidget* stateMark(ChatSubagent::State state, QWidget* parent) {
    if (state == ChatSubagent::State::Running) return new Spinner(ControlSize::Small, parent);
    QString symbol = QStringLiteral("circle.dashed");
    QColor color = secondaryColor(parent->palette());
    if (state == ChatSubagent::State::Done) {
        symbol = QStringLiteral("checkmark.circle.fill");
        color = lvGreen();
    } else if (state == ChatSubagent::State::Failed) {
        symbol = QStringLiteral("xmark.octagon.fill");
        color = lvRed();
    }
    auto* mark = new SymbolView(symbol, parent);
    mark->setTint(color);
    mark->setTextStyle(TextStyle::Callout);
    return mark;
}

}  // namespace

// Divisions keep the whole part: 2 tool uses, 12900 tokens and 45600 ms read "2 herramienta(s) ·
// 12k tokens · 45 s". With no figure above zero the result is empty, and callers test for that.
QString metrics(const ChatSubagent& agent) {
    QStringList parts;
    if (agent.toolUses >= 1) parts << QString::number(agent.toolUses) + " herramienta(s)";
    if (agent.tokens > 0) parts << QString::number(agent.tokens / 1000) + "k tokens";
    if (agent.durationMs > 0) parts << QString::number(agent.durationMs / 1000) + " s";
    return parts.join(QStringLiteral(" · "));
}

QString stateWord(ChatSubagent::State state) {
    switch (state) {
        case ChatSubagent::State::Running:
            return QStringLiteral("Trabajando");
        case ChatSubagent::State::Done:
            return QStringLiteral("Terminado");
        case ChatSubagent::State::Failed:
            return QStringLiteral("Fallo");
        // Falls out to the empty string, which entry() leaves out of the accessible name.
        case ChatSubagent::State::Unknown:
            break;
    }
    return {};
}

// ---- SubagentDetail

SubagentDetail::SubagentDetail(const ChatSubagent& agent, QWidget* parent)
    : QFrame(parent, Qt::Popup), agent_(agent) {
    setObjectName(QStringLiteral("claudeSubagentDetail"));
    // The popup frees itself once closed, by a click outside it or by close(). The strip therefore
    // holds it in a QPointer, which turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(480, 420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // Has no parent here because QScrollArea::setWidget() takes ownership of it.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    scroll->setWidget(body);
    const QColor secondary = secondaryColor(palette());
    // `wrapped` and `selectable` hand the label back so that calls can be nested. `wrapped` is
    // also what adds it to the column, so call order is reading order.
    auto wrapped = [&](QLabel* label) {
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    auto selectable = [](QLabel* label) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return label;
    };
    auto heading = [&](const QString& text) {
        wrapped(textLabel(text, TextStyle::Subheadline, QFont::Medium, body));
    };

    wrapped(textLabel(agent.kind + QStringLiteral(" · ") + agent.description, TextStyle::Headline,
                      QFont::DemiBold, body));
    if (const QString m = metrics(agent); !m.isEmpty())
        tint(wrapped(textLabel(m, TextStyle::Caption1, QFont::Normal, body)), secondary);
    heading(QStringLiteral("Encargo"));
    selectable(wrapped(textLabel(agent.prompt, TextStyle::Callout, QFont::Normal, body)));
    if (!agent.steps.isEmpty()) {
        heading(QStringLiteral("Pasos"));
        for (const ChatSubagent::Step& step : agent.steps) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            // The checkmark is the default: a step state other than "failed" or "running" is drawn
            // as finished.
            QString symbol = QStringLiteral("checkmark.circle");
            QColor color = secondary;
            if (step.state == QStringLiteral("failed")) {
                symbol = QStringLiteral("xmark.circle");
                color = lvRed();
            } else if (step.state == QStringLiteral("running")) {
                symbol = QStringLiteral("ellipsis.circle");
            }
            auto* mark = new SymbolView(symbol, body);
            mark->setTint(color);
            mark->setTextStyle(TextStyle::Caption1);
            mark->setObjectName(QStringLiteral("claudeSubagentStepMark"));
            row->addWidget(mark, 0, Qt::AlignTop);
            row->addWidget(textLabel(step.name, TextStyle::Caption1, QFont::Normal, body, true), 0,
                           Qt::AlignTop);
            auto* summary = textLabel(step.summary, TextStyle::Caption1, QFont::Normal, body);
            summary->setWordWrap(true);
            // Caps the summary at two lines with 2 pixels to spare: at 15 pixels a line that is
            // 32.
            summary->setMaximumHeight(2 * summary->fontMetrics().lineSpacing() + 2);
            tint(summary, secondary);
            row->addWidget(summary, 1, Qt::AlignTop);
            column->addLayout(row);
        }
    }
    if (agent.summary && !agent.summary->isEmpty()) {
        heading(agent.state == ChatSubagent::State::Failed ? QStringLiteral("Fallo")
                                                           : QStringLiteral("Resultado"));
        selectable(wrapped(textLabel(*agent.summary, TextStyle::Callout, QFont::Normal, body)));
    }
    column->addStretch(1);
}

// Emitting from the hide event covers both ways out, close() and Qt dismissing the popup after a
// click elsewhere. The object still exists at this point, since deletion on close is deferred.
void SubagentDetail::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

// ---- SubagentsStrip

SubagentsStrip::SubagentsStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("claudeSubagents"));
    setFrameShape(QFrame::NoFrame);
    // The outer inset (12 at the sides, 8 on top), then 10 inside the box.
    setContentsMargins(22, 18, 22, 10);
    // Maximum keeps the strip from taking more height than its size hint when the chat has room to
    // spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    header_ = new QPushButton(this);
    header_->setObjectName(QStringLiteral("claudeSubagentsHeader"));
    header_->setFlat(true);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    chevron_ = new QLabel(header_);
    count_ = textLabel(QString(), TextStyle::Callout, QFont::Medium, header_);
    working_ = textLabel(QString(), TextStyle::Caption1, QFont::Normal, header_);
    tint(working_, secondaryColor(palette()));
    for (QLabel* label : {chevron_, count_, working_}) {
        // The labels lie on top of the button, so without this they, and not the button, would be
        // under the pointer.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        headerRow->addWidget(label);
    }
    headerRow->addStretch(1);
    connect(header_, &QPushButton::clicked, this, [this] { setOpen(!open_); });
    column->addWidget(header_);
    rebuild();
}

void SubagentsStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(12, 8, -12, 0), 10, 10);
    painter.fillPath(box, withOpacity(lvViolet(), 0.07));
}

void SubagentsStrip::setSubagents(const QList<ChatSubagent>& subagents) {
    // An equal list is skipped only while rows exist. Folded, `rows_` is null and the call goes on
    // to rebuild(), which then just refreshes the header.
    if (subagents == subagents_ && rows_) return;
    subagents_ = subagents;
    rebuild();
}

void SubagentsStrip::setOpen(bool open) {
    open_ = open;
    rebuild();
}

void SubagentsStrip::rebuild() {
    const auto running = std::count_if(subagents_.begin(), subagents_.end(), [](const auto& a) {
        return a.state == ChatSubagent::State::Running;
    });
    const int side = symbolSizeForText(Font::scaled(TextStyle::Caption2).pixelSize());
    chevron_->setPixmap(
        symbolPixmap(open_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), side,
                     palette().color(QPalette::WindowText)));
    count_->setText(QStringLiteral("Subagentes (%1)").arg(subagents_.size()));
    working_->setText(running ? QStringLiteral("· %1 trabajando").arg(running) : QString());
    working_->setVisible(running > 0);
    header_->setAccessibleName(running ? count_->text() + u' ' + working_->text() : count_->text());
    // QPushButton works out its size hint from its own text and icon and ignores a layout placed
    // inside it, so the height the labels need is set by hand.
    header_->setMinimumHeight(header_->layout()->sizeHint().height());

    // The entries are destroyed at once with their container, so rebuild() must not run from
    // inside an entry's own click handler. The header is not a child of `rows_`, which is why its
    // click may come here through setOpen().
    delete rows_;
    rows_ = nullptr;
    if (!open_) return;
    rows_ = new QWidget(this);
    auto* list = new QVBoxLayout(rows_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    for (const ChatSubagent& agent : subagents_) list->addWidget(entry(agent));
    layout()->addWidget(rows_);
    // Must follow addWidget(), since it activates the layouts that now hold the rows. While the
    // strip itself is not visible it does nothing, and the rows appear together with the strip.
    showAtOnce(rows_);
}

// Needs `rows_` to exist already, as the button is created as its child.
QWidget* SubagentsStrip::entry(const ChatSubagent& agent) {
    auto* button = new QPushButton(rows_);
    button->setObjectName(QStringLiteral("claudeSubagent"));
    button->setProperty("subagentId", agent.id);
    button->setFlat(true);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    QWidget* mark = stateMark(agent.state, button);
    auto* kind = textLabel(agent.kind, TextStyle::Callout, QFont::Normal, button, true);
    auto* description = textLabel(agent.description, TextStyle::Callout, QFont::Normal, button);
    tint(description, secondaryColor(palette()));
    // Ignored drops the text's own width from the layout's sums, so a long description cannot
    // widen the strip; the stretch of 1 gives it whatever the other columns leave.
    description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString m = metrics(agent);
    auto* numbers = textLabel(m, TextStyle::Caption1, QFont::Normal, button);
    tint(numbers, tertiary(palette()));
    row->addWidget(mark);
    row->addWidget(kind);
    row->addWidget(description, 1);
    row->addWidget(numbers);
    for (QWidget* child : {mark, static_cast<QWidget*>(kind), static_cast<QWidget*>(description),
                           static_cast<QWidget*>(numbers)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button has no text of its own, so its name is put together from the parts that have any,
    // for example "Trabajando, kind, description, 12 s".
    QStringList name;
    for (const QString& part : {stateWord(agent.state), agent.kind, agent.description, m})
        if (!part.isEmpty()) name << part;
    button->setAccessibleName(name.join(QStringLiteral(", ")));
    button->setMinimumHeight(row->sizeHint().height());
    // The id is captured, not the agent: the click comes later, when the list may have been
    // replaced, and showDetail() searches it afresh.
    const QString id = agent.id;
    connect(button, &QPushButton::clicked, this, [this, id] { showDetail(id); });
    return button;
}

void SubagentsStrip::showDetail(const QString& id) {
    auto it = std::find_if(subagents_.begin(), subagents_.end(),
                           [&](const ChatSubagent& a) { return a.id == id; });
    // An id that is no longer listed leaves a detail already open as it is.
    if (it == subagents_.end()) return;
    // Closing comes before `shown_` is set. The old popup emits closed() during close() while
    // `detail_` still points to it, which clears `shown_`; in the other order the new id would be
    // wiped.
    if (detail_) detail_->close();
    shown_ = id;
    auto* detail = new SubagentDetail(*it, this);
    detail_ = detail;
    connect(detail, &SubagentDetail::closed, this, [this, detail] {
        // Only the current popup may clear the id, so a signal from one already replaced has no
        // effect.
        if (detail_ == detail) shown_.clear();
    });
    // With the strip folded there is no entry to find, and the popup opens below the strip itself.
    QWidget* anchor = this;
    for (auto* b : findChildren<QPushButton*>(QStringLiteral("claudeSubagent")))
        if (b->property("subagentId").toString() == id) anchor = b;
    detail->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    detail->show();
}

}  // namespace lumvane::app
