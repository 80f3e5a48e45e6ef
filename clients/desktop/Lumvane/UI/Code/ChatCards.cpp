/*
 * Builds the permission and question cards and sends the user's answers through the model's Claude
 * store. Setting a request stores it and builds the card's body anew only when the request id
 * changes. A click disables the controls and starts a coroutine; on success the card stays
 * disabled until the state drops the request, and on failure it is enabled again if it still shows
 * that request. PermissionCard answers straight from the button pressed, while QuestionCard
 * gathers choices in chosen_, which sync() copies to its controls.
 */
#include "Lumvane/UI/Code/ChatCards.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/UI/Code/PathLabel.h"
#include "Lumvane/UI/Code/PermissionTarget.h"
#include "Lumvane/UI/Code/ShownAtOnce.h"
#include "Lumvane/UI/Code/WrappingButton.h"
#include "Lumvane/UI/Code/WrappingRow.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"

namespace lumvane::app {

namespace {

// Outer inset of a card in the pane, then the inner padding of its box.
constexpr int kSide = 12;
constexpr int kTop = 8;
constexpr int kPadding = 12;

QLabel* plainLabel(const QString& text, TextStyle style, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Texts from the assistant pass through here, so markup in them shows as typed instead of
    // being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    followScaledFont(label, style, weight);
    return label;
}

void fade(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    // Labels draw with WindowText, buttons with ButtonText; setting both lets one helper serve
    // either kind.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

// The card's warnings: red shaded to read on the card's orange.
void followWarningRed(QWidget* widget) {
    followTextColor(widget, [](const QPalette& palette) {
        // The contrast is worked out against what lies behind the text: the orange tint laid over
        // the pane's card colour. The 0.12 must stay equal to the opacity PermissionCard gives its
        // frame, or the red is fitted to a background that is not there.
        return readableOn(lvRed(), composedOver(withOpacity(lvOrange(), 0.12), lvCard(palette)));
    });
}

QPushButton* prominent(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    // A widget does not own the style set on it, so the button is made its parent and deletes it.
    style->setParent(button);
    button->setStyle(style);
    return button;
}

// A headline with a symbol before it, as one row.
QWidget* symbolRow(const QString& symbol, const QColor& tint, QLabel* label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new SymbolView(symbol, row);
    icon->setTint(tint);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The row takes the label over from whatever parent it was created with, so deleting the row
    // deletes both.
    label->setParent(row);
    layout->addWidget(label, 1);
    return row;
}

// A red warning that ends in a whole path: a path of long folder names still shows whole, wrapping
// inside a name if it must.
QWidget* pathWarning(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new PathLabel(text, parent);
    followScaledFont(label, TextStyle::Callout);
    followWarningRed(label);
    QWidget* warning =
        symbolRow(QStringLiteral("exclamationmark.triangle.fill"), lvRed(), label, parent);
    // The name goes on the whole row, and a card may hold several rows with the same name, one for
    // each place.
    warning->setObjectName(name);
    warning->setAccessibleName(text);
    return warning;
}

// A button's text shown as given: an ampersand is not a shortcut mark.
QString mnemonicFree(QString text) {
    // "A & B" becomes "A && B", which Qt draws as "A & B"; a lone ampersand would vanish and turn
    // the next character into a shortcut.
    return text.replace(u'&', QStringLiteral("&&"));
}

// The first six lines, the last ending in an ellipsis when more follow.
QString sixLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    // Exactly six lines come back unchanged; with eight, the first six stay and the sixth gains
    // the ellipsis. Only line breaks in the text count, not the lines a label may wrap it into.
    if (lines.size() <= 6) return text;
    lines = lines.mid(0, 6);
    lines.last() += QStringLiteral("…");
    return lines.join(u'\n');
}

}  // namespace

ChatCardFrame::ChatCardFrame(const QColor& tint, double opacity, QWidget* parent)
    : QFrame(parent), fill_(withOpacity(tint, opacity)) {
    setFrameShape(QFrame::NoFrame);
    // As tall as its width needs: wrapped texts and buttons that took rows of their own are
    // never cut; the transcript above gives way.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // On the layout: a style sheet above the pane may reset a frame's own margins.
    auto* layout = new QVBoxLayout(this);
    // The margins are measured from the widget's edge, so they add the box's inset to its padding:
    // 12 + 12 = 24 at the sides and 8 + 12 = 20 at the top. The bottom has the padding alone,
    // because paintEvent() draws the box down to the widget's lower edge. A change to one must be
    // made in the other.
    layout->setContentsMargins(kSide + kPadding, kTop + kPadding, kSide + kPadding, kPadding);
}

void ChatCardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(kSide, kTop, -kSide, 0), 10, 10);
    painter.fillPath(box, fill_);
}

// ---- PermissionCard

PermissionCard::PermissionCard(AppModel& model, QWidget* parent)
    : ChatCardFrame(lvOrange(), 0.12, parent), model_(model) {
    setObjectName(QStringLiteral("claudePermissionCard"));
}

void PermissionCard::setPermission(ClaudeChat* chat, const ChatPermission& permission) {
    chat_ = chat;
    // The same request may be set again while its answer is on the way; keeping the body then
    // keeps its buttons disabled. The check on body_ makes the first call build the card whatever
    // the id is.
    const bool same = body_ && permission.requestId == permission_.requestId;
    permission_ = permission;
    if (!same) rebuild();
}

void PermissionCard::rebuild() {
    // Every control of the card sits under body_, so this deletes them all and takes the body out
    // of the layout. The list is cleared with it, so that setBusy() walks only the new buttons.
    delete body_;
    buttons_.clear();
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // What the assistant names is shown with its direction controls visible, never applied.
    auto* title =
        plainLabel(QStringLiteral("Claude quiere usar ") + visibleControls(permission_.toolName),
                   TextStyle::Headline, QFont::DemiBold, body_);
    title->setObjectName(QStringLiteral("claudePermissionTitle"));
    column->addWidget(symbolRow(QStringLiteral("hand.raised.fill"), QColor(), title, body_));

    auto* summary = new QLabel(sixLines(visibleControls(permission_.summary)), body_);
    summary->setObjectName(QStringLiteral("claudePermissionSummary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setFont(codeFont());
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(summary);

    // Where a file goes when the tool names one outside the repository: the whole path, since
    // the summary shows only its last part.
    // A shell command's way out is told by the engine, which reads its words.
    // Every place it reaches is named, the first few each on a line of its own.
    const std::optional<PermissionTarget> target =
        permissionTarget(permission_.inputJson, repositoryRoot());
    // Three sources, the later ones taking precedence: the engine's list, its single path when
    // that list is empty, then the path found in the tool's own input. With /a and /b in the list
    // and an input that names /c outside the repository, only /c is shown.
    QStringList outside = permission_.outsidePaths.value_or(QStringList());
    if (outside.isEmpty() && permission_.outsidePath) outside << *permission_.outsidePath;
    if (target && target->outsideRepository) outside = QStringList{target->path};
    for (const QString& place : outside)
        column->addWidget(pathWarning(kOutsideRepository + visibleControls(place),
                                      QStringLiteral("claudeOutsideWarning"), body_));
    // Counts the places beyond those listed above. A missing count reads as 0 and adds no row, and
    // a count of one has a sentence of its own.
    if (const qint64 more = permission_.outsideMore.value_or(0); more > 0)
        column->addWidget(pathWarning(more == 1 ? kOneMoreOutside : kMoreOutside.arg(more),
                                      QStringLiteral("claudeOutsideMore"), body_));
    for (const QString& word : permission_.unknownPlaces.value_or(QStringList()))
        column->addWidget(pathWarning(kUnknownPlace + visibleControls(word),
                                      QStringLiteral("claudeUnknownPlace"), body_));
    // Where a git command runs when that is not the repository's own folder: another repository
    // there is not the one the user sees.
    if (permission_.gitRunsIn)
        column->addWidget(pathWarning(kGitElsewhere + visibleControls(*permission_.gitRunsIn),
                                      QStringLiteral("claudeGitElsewhere"), body_));

    // A protected place is marked like a Git write, with the sentence that says why.
    const bool protectedPlace = permission_.protectedPlace.value_or(false);
    // From here on a protected place counts as a Git write, so it also loses the button that
    // allows for always. When both are set, the sentence about the protected place is the one
    // shown.
    const bool gitWrite = permission_.gitWrite.value_or(false) || protectedPlace;
    if (gitWrite) {
        const QString sentence = protectedPlace ? kProtectedWarning : kGitWarning;
        auto* text = plainLabel(sentence, TextStyle::Callout, QFont::Normal, body_);
        followWarningRed(text);
        QWidget* warning =
            symbolRow(QStringLiteral("exclamationmark.triangle.fill"), lvRed(), text, body_);
        warning->setObjectName(protectedPlace ? QStringLiteral("claudeProtectedWarning")
                                              : QStringLiteral("claudeGitWarning"));
        warning->setAccessibleName(sentence);
        column->addWidget(warning);
    }

    // "Rechazar" at the leading end and the allowing buttons at the trailing one; they take
    // rows of their own when one row would cut them (a narrow pane, a large text).
    auto* deny = new QPushButton(QStringLiteral("Rechazar"), body_);
    deny->setObjectName(QStringLiteral("claudeDeny"));
    // This red is fitted to the button's own face, not to the card's orange as the warnings are.
    followTextColor(deny, [](const QPalette& palette) {
        return readableOn(lvRed(), palette.color(QPalette::Button));
    });
    followControlFont(deny);
    connect(deny, &QPushButton::clicked, this,
            [this] { answer(ClaudeStore::PermissionChoice::Deny); });
    buttons_ << deny;
    QPushButton* always = nullptr;
    // A Git command that changes the repository can be allowed once, never for always.
    if (permission_.allowAlways && !gitWrite) {
        // The doubled ampersands are for drawing only, so the accessible name is set apart from
        // them.
        always = new WrappingButton(mnemonicFree(visibleControls(*permission_.allowAlways)), body_);
        always->setAccessibleName(*permission_.allowAlways);
        followControlFont(always);
        always->setObjectName(QStringLiteral("claudeAllowAlways"));
        connect(always, &QPushButton::clicked, this,
                [this] { answer(ClaudeStore::PermissionChoice::AllowAlways); });
        buttons_ << always;
    }
    auto* allow = prominent(QStringLiteral("Permitir"), body_);
    allow->setObjectName(QStringLiteral("claudeAllow"));
    connect(allow, &QPushButton::clicked, this,
            [this] { answer(ClaudeStore::PermissionChoice::Allow); });
    buttons_ << allow;
    // The two allowing buttons form a row within the row: they can part from "Rechazar" and still
    // stand side by side, and part from each other only when they need to.
    QWidget* allowing = always ? new WrappingRow(always, allow, 8) : static_cast<QWidget*>(allow);
    column->addWidget(new WrappingRow(deny, allowing, 8, body_));
    showAtOnce(body_);
}

// Looks the repository up by the chat's own id, since the one open now may be another: first the
// open repository, then the recent ones. The result is empty when there is no chat or neither
// place knows the id.
QString PermissionCard::repositoryRoot() const {
    if (!chat_) return {};
    if (const auto& repo = model_.repo(); repo && repo->id == chat_->repoId()) return repo->path;
    for (const RecentRepo& recent : model_.recents())
        if (recent.id == chat_->repoId()) return recent.path;
    return {};
}

void PermissionCard::setBusy(bool busy) {
    for (const auto& button : buttons_)
        if (button) button->setEnabled(!busy);
}

void PermissionCard::answer(ClaudeStore::PermissionChoice choice) {
    // An empty id means that no request has been set yet, so there is nothing to answer.
    if (!chat_ || permission_.requestId.isEmpty()) return;
    // Disabled before the request leaves, so that a second click cannot answer it twice.
    setBusy(true);
    send(QPointer<PermissionCard>(this), &model_, chat_, permission_.requestId, choice);
}

// The card may be deleted or given another request while this waits, so it works from its
// parameters alone, which the coroutine keeps as its own copies. The card and the chat are guarded
// pointers that turn null; the model is a plain pointer and must outlive the call.
QCoro::Task<void> PermissionCard::send(QPointer<PermissionCard> card, AppModel* model,
                                       QPointer<ClaudeChat> chat, QString requestId,
                                       ClaudeStore::PermissionChoice choice) {
    if (!chat) co_return;
    QCoro::Task<CallResult<Done>> request = model->claude().permission(chat, requestId, choice);
    auto reply = co_await std::move(request);
    if (reply.ok()) co_return;  // the card goes once the state drops the request
    // Only an AgentError reaches the model; after any other error the card is still enabled again
    // below.
    if (const AgentError* error = asAgentError(reply.error())) model->setError(*error);
    // If the card has moved on to another request meanwhile, its buttons belong to that one and
    // must not be changed by this late reply.
    if (card && card->requestId() == requestId) card->setBusy(false);
}

// ---- QuestionCard

QuestionCard::QuestionCard(AppModel& model, QWidget* parent)
    : ChatCardFrame(lvViolet(), 0.1, parent), model_(model) {
    setObjectName(QStringLiteral("claudeQuestionCard"));
}

void QuestionCard::setQuestion(ClaudeChat* chat, const ChatQuestion& question) {
    chat_ = chat;
    const bool same = body_ && question.requestId == question_.requestId;
    question_ = question;
    // Setting the same question again keeps the choices made so far and the busy state. A new id
    // drops both, and does so before rebuild(), which ends by drawing the controls from them.
    if (same) return;
    chosen_.clear();
    busy_ = false;
    rebuild();
}

void QuestionCard::rebuild() {
    delete body_;
    options_.clear();
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor secondary = secondaryColor(palette());

    for (int index = 0; index < question_.questions.size(); ++index) {
        const ChatQuestion::Item& item = question_.questions[index];
        // A widget of its own per question, so that its radio buttons exclude only each other.
        auto* blockWidget = new QWidget(body_);
        auto* block = new QVBoxLayout(blockWidget);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(6);
        column->addWidget(blockWidget);
        if (!item.header.isEmpty()) {
            auto* header = plainLabel(item.header, TextStyle::Caption1, QFont::Bold, body_);
            fade(header, secondary);
            block->addWidget(header);
        }
        block->addWidget(plainLabel(item.question, TextStyle::Callout, QFont::Medium, body_));
        QList<QAbstractButton*> buttons;
        for (const ChatQuestion::Option& option : item.options) {
            // The cast gives both arms of the choice one type. Radio buttons under the same parent
            // exclude each other by default, and check boxes do not.
            QAbstractButton* button =
                item.multiSelect ? static_cast<QAbstractButton*>(new QCheckBox(blockWidget))
                                 : new QRadioButton(blockWidget);
            button->setText(mnemonicFree(option.label));
            button->setAccessibleName(option.label);
            button->setAccessibleDescription(option.description);
            followScaledFont(button, TextStyle::Body);
            // The option's own label is captured, not the button's text with its doubled
            // ampersands, because sync() and the answers compare and send the label as it came.
            const QString label = option.label;
            // Listens to clicked, which only the user's action emits: setChecked() in sync() does
            // not, so updating the controls never comes back into toggle().
            connect(button, &QAbstractButton::clicked, this,
                    [this, index, label] { toggle(index, label); });
            block->addWidget(button);
            if (!option.description.isEmpty()) {
                auto* description =
                    plainLabel(option.description, TextStyle::Caption1, QFont::Normal, body_);
                fade(description, secondary);
                description->setContentsMargins(24, 0, 0, 0);
                block->addWidget(description);
            }
            buttons << button;
        }
        // One list for each question, even an empty one, in the order of question_.questions.
        // sync() finds a button's option by these two positions alone, so no question or option
        // may be skipped above.
        options_ << buttons;
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    skip_ = new QPushButton(QStringLiteral("Omitir"), body_);
    skip_->setObjectName(QStringLiteral("claudeSkip"));
    followControlFont(skip_);
    // Skipping sends an empty map: choices already made are not included.
    connect(skip_, &QPushButton::clicked, this, [this] { send({}); });
    row->addWidget(skip_);
    row->addStretch(1);
    reply_ = prominent(QStringLiteral("Responder"), body_);
    reply_->setObjectName(QStringLiteral("claudeReply"));
    // The map is made at the click, so it holds the choices as they stand then.
    connect(reply_, &QPushButton::clicked, this, [this] { send(answersMap(chosen_)); });
    row->addWidget(reply_);
    // Comes after the options and both buttons have been replaced, because it touches all of them.
    // With nothing chosen yet, "Responder" starts disabled.
    sync();
    showAtOnce(body_);
}

void QuestionCard::toggle(int index, const QString& label) {
    if (index < 0 || index >= question_.questions.size()) return;
    const ChatQuestion::Item& item = question_.questions[index];
    // Choices are kept under the question's text, which is also the key they are sent under, so
    // two questions with the same wording share one set.
    QSet<QString> set = chosen_.value(item.question);
    // With a single choice, clicking A and then B leaves {B}, and clicking B again keeps it. With
    // several allowed, clicking A, B and A leaves {B}. A set emptied this way stays in the map,
    // where complete() and answersMap() count it as no answer.
    if (!item.multiSelect)
        set = {label};
    else if (set.contains(label))
        set.remove(label);
    else
        set.insert(label);
    chosen_.insert(item.question, set);
    sync();
}

bool QuestionCard::complete() const {
    // Every question needs at least one choice: with two questions and one answered this is false.
    // With no questions at all it is true.
    return std::all_of(
        question_.questions.begin(), question_.questions.end(),
        [&](const ChatQuestion::Item& item) { return !chosen_.value(item.question).isEmpty(); });
}

// Makes the controls follow chosen_ and busy_, which hold the real state. Anything that changes
// either must call this afterwards, or the card shows old choices or leaves "Responder" in the
// wrong state.
void QuestionCard::sync() {
    for (int index = 0; index < options_.size(); ++index) {
        const QSet<QString> set = chosen_.value(question_.questions[index].question);
        const QList<ChatQuestion::Option>& options = question_.questions[index].options;
        for (int i = 0; i < options_[index].size(); ++i) {
            options_[index][i]->setChecked(set.contains(options[i].label));
            options_[index][i]->setEnabled(!busy_);
        }
    }
    if (skip_) skip_->setEnabled(!busy_);
    if (reply_) reply_->setEnabled(!busy_ && complete());
}

void QuestionCard::setBusy(bool busy) {
    // Kept as a field, unlike in PermissionCard, because sync() also runs on each choice and must
    // not enable the controls during a send.
    busy_ = busy;
    sync();
}

// A set has no order of its own, so the labels are sorted to give the same choices the same answer
// text each time. The order is by code point of the composed form, not by language: "Zoo" comes
// before "api", since Z is 90 and a is 97. Whole code points are compared because UTF-16 units
// would put an emoji such as U+1F600 before U+FF01.
QStringList QuestionCard::sortedLabels(const QSet<QString>& labels) {
    QList<QPair<QList<uint>, QString>> keyed;
    for (const QString& label : labels)
        keyed.append({label.normalized(QString::NormalizationForm_C).toUcs4(), label});
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    for (const auto& [key, label] : keyed) sorted << label;
    return sorted;
}

QMap<QString, QString> QuestionCard::answersMap(const Chosen& chosen) {
    QMap<QString, QString> answers;
    // With Red and Blue chosen for one question, its answer is "Blue, Red". A question whose set
    // is empty gets no entry.
    for (auto it = chosen.begin(); it != chosen.end(); ++it)
        if (!it.value().isEmpty())
            answers.insert(it.key(), sortedLabels(it.value()).join(QStringLiteral(", ")));
    return answers;
}

void QuestionCard::send(const QMap<QString, QString>& answers) {
    // Both buttons lead here, and the busy check keeps a second answer from leaving while the
    // first is on its way.
    if (!chat_ || busy_) return;
    setBusy(true);
    sendTask(QPointer<QuestionCard>(this), &model_, chat_, question_.requestId, answers);
}

// Works from its own copies for the same reason as PermissionCard::send(): the card can go away or
// change question during the wait.
QCoro::Task<void> QuestionCard::sendTask(QPointer<QuestionCard> card, AppModel* model,
                                         QPointer<ClaudeChat> chat, QString requestId,
                                         QMap<QString, QString> answers) {
    if (!chat) co_return;
    QCoro::Task<CallResult<Done>> request = model->claude().answer(chat, requestId, answers);
    auto reply = co_await std::move(request);
    if (reply.ok()) co_return;  // the card goes once the state drops the question
    if (const AgentError* error = asAgentError(reply.error())) model->setError(*error);
    // The choices are still in chosen_, so after a failure the user finds them in place and can
    // send them again.
    if (card && card->requestId() == requestId) card->setBusy(false);
}

}  // namespace lumvane::app
